// A bar of the manager's controls. Where the window is tall enough it wraps and shows every
// control; in a short window (where wrapped lines would leave the list no room) it keeps one line,
// and the controls that do not fit that line leave it for the bar's "…" menu: the same controls,
// with the same texts, shown in a column under the "…" button (above it when there is no room
// below). Nothing else moves: the line keeps its height, and the menu lies over the list.

/**
 * Windows where the bars keep to one line (marked `data-one-line` for the style sheet): short
 * ones, and narrow ones of middle height, where the wrapped bars would leave the list fewer than
 * three rows.
 */
export const shortWindowQuery = "(max-height: 560px), (max-width: 900px) and (max-height: 720px)";

const menuGapPx = 2;
const menuPaddingPx = 6;
const menuItemGapPx = 4;

/** The bar's own controls: its children in the line, not its pop-ups nor its "…" button and menu. */
function controlsOf(bar: HTMLElement): HTMLElement[] {
  return [...bar.children].filter(
    (e): e is HTMLElement =>
      e instanceof HTMLElement &&
      !e.classList.contains("bar-more") &&
      !e.classList.contains("bar-more-menu") &&
      // A control in the open menu is placed by the window too.
      ("offLine" in e.dataset || !["absolute", "fixed"].includes(getComputedStyle(e).position)),
  );
}

function clearPlace(control: HTMLElement): void {
  for (const key of ["position", "left", "top", "margin", "z-index"]) control.style.removeProperty(key);
}

export class BarOverflow {
  /** How many controls are off the line, in the "…" menu. */
  offLine = $state(0);
  open = $state(false);
  #relayout: (() => void) | null = null;

  /** For `{@attach}` on the bar; the bar holds a BarMore as its last child. */
  readonly attach = (bar: HTMLElement): (() => void) => {
    const shortWindow = matchMedia(shortWindowQuery);
    let laying = false;
    const layout = () => {
      if (laying) return;
      laying = true;
      try {
        this.#layout(bar, shortWindow.matches);
      } finally {
        laying = false;
      }
    };
    const resized = new ResizeObserver(layout);
    resized.observe(bar);
    // A label that changes ("12 件選択中", "⏳ 更新") or a control that comes or goes.
    const changed = new MutationObserver(layout);
    changed.observe(bar, { childList: true, subtree: true, characterData: true });
    shortWindow.addEventListener("change", layout);
    window.addEventListener("resize", layout);
    layout();
    this.#relayout = layout;
    return () => {
      this.#relayout = null;
      resized.disconnect();
      changed.disconnect();
      shortWindow.removeEventListener("change", layout);
      window.removeEventListener("resize", layout);
    };
  };

  /** The "…" button: opens or closes the menu; a click elsewhere leaves it open. */
  toggle(): void {
    this.open = !this.open;
    this.#relayout?.();
  }

  #layout(bar: HTMLElement, oneLine: boolean): void {
    if (oneLine) bar.dataset.oneLine = "";
    else delete bar.dataset.oneLine;
    // A wrapping bar with nothing off its line has nothing to measure (its labels change at every
    // keystroke of the search).
    if (!oneLine && this.offLine === 0 && !this.open) return;
    const controls = controlsOf(bar);
    for (const c of controls) {
      delete c.dataset.offLine;
      clearPlace(c);
    }
    delete bar.dataset.moreOpen;
    let first = controls.length;
    if (oneLine && controls.length > 0) {
      const style = getComputedStyle(bar);
      const px = (value: string) => parseFloat(value) || 0;
      const right = bar.getBoundingClientRect().right - px(style.borderRightWidth) - px(style.paddingRight);
      if (controls[controls.length - 1].getBoundingClientRect().right > right + 0.5) {
        const more = bar.querySelector<HTMLElement>(".bar-more");
        const room = right - (more ? more.offsetWidth : 0) - px(style.columnGap);
        first = controls.findIndex((c) => c.getBoundingClientRect().right > room + 0.5);
        if (first < 0) first = controls.length;
      }
    }
    const off = controls.slice(first);
    for (const c of off) c.dataset.offLine = "";
    this.offLine = off.length;
    if (off.length === 0) {
      this.open = false;
      return;
    }
    if (!this.open) return;
    bar.dataset.moreOpen = "";
    this.#placeMenu(bar, off);
  }

  /** The controls off the line, in a column by the "…" button, over a panel. */
  #placeMenu(bar: HTMLElement, off: HTMLElement[]): void {
    const more = bar.querySelector<HTMLElement>(".bar-more");
    const panel = bar.querySelector<HTMLElement>(".bar-more-menu");
    if (!more || !panel) return;
    // A control that draws nothing (the footer's spacer) takes no line of the menu.
    off = off.filter((c) => c.offsetWidth > 0);
    const sizes = off.map((c) => c.getBoundingClientRect());
    const width = Math.max(...sizes.map((r) => r.width)) + 2 * menuPaddingPx;
    const height = sizes.reduce((sum, r) => sum + r.height, 0) + menuItemGapPx * (off.length - 1) + 2 * menuPaddingPx;
    const anchor = more.getBoundingClientRect();
    const viewHeight = document.documentElement.clientHeight;
    const below = anchor.bottom + menuGapPx + height <= viewHeight || anchor.top - menuGapPx - height < 0;
    const top = below ? anchor.bottom + menuGapPx : anchor.top - menuGapPx - height;
    const left = Math.max(0, Math.min(anchor.right - width, document.documentElement.clientWidth - width));
    Object.assign(panel.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
    let y = top + menuPaddingPx;
    off.forEach((c, i) => {
      // Each control over the ones after it: a pop-up it opens downwards covers them.
      Object.assign(c.style, { position: "fixed", left: `${left + menuPaddingPx}px`, top: `${y}px`, margin: "0", zIndex: String(80 - i) });
      y += sizes[i].height + menuItemGapPx;
    });
  }
}
