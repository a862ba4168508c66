// The one placement rule of every pop-up of the page (menus, palettes, the tag editor, the
// opacity slider): it opens where its owner puts it, and whatever part of it would lie outside
// the window, where it could be neither seen nor clicked, is moved inside. A pop-up larger than
// the window is held to the window's size and its content scrolls.
//
// With an anchor, the pop-up is placed by the window (fixed) just below or above that element (on
// the other side when only that one has room):
// so it is not cut off by a bar that scrolls sideways. It is placed again when the window's size
// changes, when anything but the pop-up itself scrolls (the anchor moves), and whenever the
// owner passes new options (a menu opened at another place).
export interface PopupPlace {
  anchor?: HTMLElement | null;
  above?: boolean;
  /** Any value whose change means the owner has moved the pop-up. */
  at?: unknown;
}

const anchorGapPx = 2;

export function keepInWindow(popup: HTMLElement, options: PopupPlace = {}): { update(o?: PopupPlace): void; destroy(): void } {
  let place = options;
  const run = () => {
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
    if (place.anchor) {
      const a = place.anchor.getBoundingClientRect();
      // The other side of the anchor when only that side has room: moved in, the pop-up would
      // cover its own anchor.
      const roomAbove = a.top - anchorGapPx >= r.height;
      const roomBelow = a.bottom + anchorGapPx + r.height <= height;
      const above = place.above ? roomAbove || !roomBelow : !roomBelow && roomAbove;
      s.position = "fixed";
      s.right = "auto";
      s.bottom = "auto";
      s.margin = "0";
      s.left = `${Math.round(a.left)}px`;
      s.top = `${Math.round(above ? a.top - anchorGapPx - r.height : a.bottom + anchorGapPx)}px`;
      r = popup.getBoundingClientRect();
    }
    const dx = r.left < 0 ? -r.left : Math.min(0, width - r.right);
    const dy = r.top < 0 ? -r.top : Math.min(0, height - r.bottom);
    if (dx !== 0 || dy !== 0) s.transform = `translate(${Math.round(dx)}px, ${Math.round(dy)}px)`;
  };
  const onScroll = (e: Event) => {
    if (place.anchor && !(e.target instanceof Node && popup.contains(e.target))) run();
  };
  run();
  window.addEventListener("resize", run);
  window.addEventListener("scroll", onScroll, true);
  return {
    update(o: PopupPlace = {}) {
      place = o;
      run();
    },
    destroy() {
      window.removeEventListener("resize", run);
      window.removeEventListener("scroll", onScroll, true);
    },
  };
}
