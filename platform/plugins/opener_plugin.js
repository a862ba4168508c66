// Link clicks that would leave the page (a new window, or Ctrl or Shift held) open in the
// desktop's default program instead, for web, mail and telephone addresses only.
(function () {
  "use strict";
  const bridge = window.__PINORA__;
  if (!bridge) return;
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let scheme;
    try {
      scheme = new URL(link.href).protocol;
    } catch (_) {
      return;
    }
    if (!schemes.includes(scheme)) return;
    e.preventDefault();
    bridge.call("opener|open_url", { url: link.href }).catch(() => {});
  });
})();
