#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages, then the page's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake pkg-config ninja-build clang
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev
  libkeybinder-3.0-dev libx11-dev libxdamage-dev nlohmann-json3-dev libbrotli-dev libwebp-dev
  libpng-dev libjpeg-dev libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev brotli
  xvfb xauth openbox xcompmgr xdotool wmctrl x11-utils x11-xserver-utils imagemagick fonts-noto-color-emoji xclip
  dbus dbus-x11 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 fonts-noto-cjk
  libvips-tools python3 python3-pytest python3-pytest-xdist gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-libav xpad
  desktop-file-utils appstream dpkg-dev openssl
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d page/node_modules ] || [ page/package-lock.json -nt page/node_modules/.package-lock.json ]; then
  (cd page && npm ci --no-audit --no-fund --loglevel=error)
fi
