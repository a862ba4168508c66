// jsdom lays nothing out: what a component's layout code asks of the window, answered plainly.
// `shortWindow` says whether the short-window query matches; rectangles come from `rects`.
export const layout = { shortWindow: false, rects: new Map<Element, Partial<DOMRect>>() };

const stubRect = (r: Partial<DOMRect>) => {
  const left = r.left ?? 0;
  const top = r.top ?? 0;
  const width = r.width ?? 0;
  const height = r.height ?? 0;
  return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) } as DOMRect;
};

window.matchMedia = ((query: string) => ({
  get matches() {
    return layout.shortWindow;
  },
  media: query,
  addEventListener() {},
  removeEventListener() {},
})) as unknown as typeof window.matchMedia;

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

Element.prototype.getBoundingClientRect = function (this: Element) {
  return stubRect(layout.rects.get(this) ?? {});
};
Object.defineProperty(HTMLElement.prototype, "offsetWidth", {
  configurable: true,
  get(this: HTMLElement) {
    return layout.rects.get(this)?.width ?? 0;
  },
});
