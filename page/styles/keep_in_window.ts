// The one placement rule of every pop-up of the page (menus, palettes, the opacity slider): it
// opens where its owner puts it, and whatever part of it would lie outside the window, where it
// could be neither seen nor clicked, is moved inside. A pop-up larger than the window is held to
// the window's size and its content scrolls. Placed again when the window's size changes and
// whenever the owner passes a new parameter (a menu opened at another place).
export function keepInWindow(popup: HTMLElement, _at?: unknown): { update(at?: unknown): void; destroy(): void } {
  const place = () => {
    const s = popup.style;
    s.transform = "";
    s.maxWidth = "";
    s.maxHeight = "";
    s.boxSizing = "";
    s.overflowY = "";
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    let r = popup.getBoundingClientRect();
    if (r.width > width || r.height > height) {
      s.boxSizing = "border-box";
      if (r.width > width) s.maxWidth = `${width}px`;
      if (r.height > height) {
        s.maxHeight = `${height}px`;
        s.overflowY = "auto";
      }
      r = popup.getBoundingClientRect();
    }
    const dx = r.left < 0 ? -r.left : Math.min(0, width - r.right);
    const dy = r.top < 0 ? -r.top : Math.min(0, height - r.bottom);
    if (dx !== 0 || dy !== 0) s.transform = `translate(${Math.round(dx)}px, ${Math.round(dy)}px)`;
  };
  place();
  window.addEventListener("resize", place);
  return {
    update: place,
    destroy: () => window.removeEventListener("resize", place),
  };
}
