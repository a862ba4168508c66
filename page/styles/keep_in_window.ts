// The one rule of every pop-up of the page (menus, palettes, forms, the tag editor, the opacity
// slider): where it goes and what closes it. It opens where its owner puts it, and whatever part
// of it would lie outside the window, where it could be neither seen nor clicked, is moved inside.
// A pop-up larger than the window is held to the window's size and its content scrolls.
//
// With an anchor, the pop-up is placed by the window (fixed) just below or above that element (on
// the other side when only that one has room): so it is not cut off by a bar that scrolls
// sideways. Where neither below nor above holds it (a tiny window), it goes beside the anchor: it
// never covers the control that closes it. It is placed again when the window's size changes, when anything but the pop-up itself scrolls (the
// anchor moves), and whenever the owner passes new options (a menu opened at another place).
//
// With `close`, Escape closes it, and so does a press outside the window (the window loses the
// focus); its owner closes it on a press elsewhere in the window.
export interface PopupPlace {
  anchor?: HTMLElement | null;
  above?: boolean;
  /** Any value whose change means the owner has moved the pop-up. */
  at?: unknown;
  close?: () => void;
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
    if (place.anchor) {
      // Measured at the window's corner, where it has the whole window to take its own size.
      s.position = "fixed";
      s.left = "0px";
      s.top = "0px";
      s.right = "auto";
      s.bottom = "auto";
      s.margin = "0";
    }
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
      let left = a.left;
      // The other side of the anchor when only that side has room: moved in, the pop-up would
      // cover its own anchor.
      const roomAbove = a.top - anchorGapPx >= r.height;
      const roomBelow = a.bottom + anchorGapPx + r.height <= height;
      const above = place.above ? roomAbove || !roomBelow : !roomBelow && roomAbove;
      let top = above ? a.top - anchorGapPx - r.height : a.bottom + anchorGapPx;
      if (!roomAbove && !roomBelow) {
        // Beside the anchor, on the side with more room, and no wider than that room.
        const roomLeft = a.left - anchorGapPx;
        const roomRight = width - a.right - anchorGapPx;
        const room = Math.max(0, Math.max(roomLeft, roomRight));
        if (r.width > room) {
          s.boxSizing = "border-box";
          s.maxWidth = `${Math.floor(room)}px`;
          r = popup.getBoundingClientRect();
        }
        left = roomLeft >= roomRight ? a.left - anchorGapPx - r.width : a.right + anchorGapPx;
        top = Math.max(0, Math.min(height - r.height, a.top + a.height / 2 - r.height / 2));
      }
      s.left = `${Math.round(left)}px`;
      s.top = `${Math.round(top)}px`;
      r = popup.getBoundingClientRect();
    }
    const dx = r.left < 0 ? -r.left : Math.min(0, width - r.right);
    const dy = r.top < 0 ? -r.top : Math.min(0, height - r.bottom);
    if (dx !== 0 || dy !== 0) s.transform = `translate(${Math.round(dx)}px, ${Math.round(dy)}px)`;
  };
  // The anchor's bar may still be sliding in as the pop-up opens.
  const onMoved = (e: Event) => {
    if (place.anchor && e.target instanceof Node && !popup.contains(e.target)) run();
  };
  const onScroll = (e: Event) => {
    if (place.anchor && !(e.target instanceof Node && popup.contains(e.target))) run();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || !place.close) return;
    e.preventDefault();
    place.close();
  };
  const onBlur = () => {
    // A colour field's chooser is a window of its own: the pop-up stays for its answer.
    const focused = document.activeElement;
    if (focused instanceof HTMLInputElement && focused.type === "color" && popup.contains(focused)) return;
    place.close?.();
  };
  run();
  window.addEventListener("resize", run);
  window.addEventListener("scroll", onScroll, true);
  window.addEventListener("transitionend", onMoved, true);
  window.addEventListener("animationend", onMoved, true);
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("blur", onBlur);
  return {
    update(o: PopupPlace = {}) {
      place = o;
      run();
    },
    destroy() {
      window.removeEventListener("resize", run);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("transitionend", onMoved, true);
      window.removeEventListener("animationend", onMoved, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onBlur);
    },
  };
}
