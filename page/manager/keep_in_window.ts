// A pop-up opens left-aligned at its button; near the window's right edge that would cut it
// off, so it is aligned with the button's right edge instead.
export function keepInWindow(menu: HTMLElement): void {
  if (menu.getBoundingClientRect().right <= document.documentElement.clientWidth) return;
  menu.style.left = "auto";
  menu.style.right = "0";
}
