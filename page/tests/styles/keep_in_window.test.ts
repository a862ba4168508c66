import { afterEach, expect, test } from "vitest";
import { keepInWindow } from "../../styles/keep_in_window";

// A window of 200 x 100 and a pop-up whose box the test gives; the box moves with the transform
// and shrinks to the limits the rule sets, as layout would do.
function popupAt(left: number, top: number, width: number, height: number): HTMLElement {
  Object.defineProperty(document.documentElement, "clientWidth", { value: 200, configurable: true });
  Object.defineProperty(document.documentElement, "clientHeight", { value: 100, configurable: true });
  const el = document.createElement("div");
  document.body.append(el);
  el.getBoundingClientRect = () => {
    const m = /translate\((-?\d+)px, (-?\d+)px\)/.exec(el.style.transform);
    const w = Math.min(width, parseFloat(el.style.maxWidth) || Infinity);
    const h = Math.min(height, parseFloat(el.style.maxHeight) || Infinity);
    const x = left + (m ? Number(m[1]) : 0);
    const y = top + (m ? Number(m[2]) : 0);
    return { left: x, top: y, right: x + w, bottom: y + h, width: w, height: h, x, y, toJSON: () => ({}) } as DOMRect;
  };
  return el;
}

// A pop-up whose box follows the inline place the rule sets (left, top), as a fixed box does.
function placedPopup(width: number, height: number): HTMLElement {
  const el = popupAt(0, 0, width, height);
  const box = el.getBoundingClientRect;
  el.getBoundingClientRect = () => {
    const r = box();
    const x = parseFloat(el.style.left) || 0;
    const y = parseFloat(el.style.top) || 0;
    return { ...r, left: r.left + x, right: r.right + x, top: r.top + y, bottom: r.bottom + y } as DOMRect;
  };
  return el;
}

afterEach(() => document.body.replaceChildren());

test.each([
  ["inside: left alone", [10, 10, 50, 30], "", "", ""],
  ["past the right and bottom edges: moved in", [180, 90, 50, 30], "translate(-30px, -20px)", "", ""],
  ["above and left of the window: moved in", [-116, -25, 80, 30], "translate(116px, 25px)", "", ""],
  ["wider than the window: held to its width, at its left edge", [-60, 60, 260, 30], "translate(60px, 0px)", "200px", ""],
  ["taller than the window: held to its height, scrolling", [20, 40, 50, 260], "translate(0px, -40px)", "", "100px"],
] as const)("%s", (_what, [l, t, w, h], transform, maxWidth, maxHeight) => {
  const el = popupAt(l, t, w, h);
  keepInWindow(el);
  expect(el.style.transform).toBe(transform);
  expect(el.style.maxWidth).toBe(maxWidth);
  expect(el.style.maxHeight).toBe(maxHeight);
  if (maxHeight) expect(el.style.overflowY).toBe("auto");
});

test("placed again from scratch when the owner moves it and when the window changes size", () => {
  const el = popupAt(180, 10, 50, 30);
  const action = keepInWindow(el, { at: [180, 10] });
  expect(el.style.transform).toBe("translate(-30px, 0px)");
  action.update({ at: [0, 0] });
  expect(el.style.transform).toBe("translate(-30px, 0px)");
  Object.defineProperty(document.documentElement, "clientWidth", { value: 400, configurable: true });
  window.dispatchEvent(new Event("resize"));
  expect(el.style.transform).toBe("");
  action.destroy();
});

test("with an anchor: placed by the window just below it, or above it, then kept inside", () => {
  const anchor = document.createElement("button");
  anchor.getBoundingClientRect = () => ({ left: 170, top: 40, right: 190, bottom: 60, width: 20, height: 20 }) as DOMRect;
  const el = placedPopup(50, 30);
  keepInWindow(el, { anchor });
  expect([el.style.position, el.style.left, el.style.top, el.style.transform]).toEqual(["fixed", "170px", "62px", "translate(-20px, 0px)"]);
  keepInWindow(el, { anchor, above: true });
  expect([el.style.left, el.style.top, el.style.transform]).toEqual(["170px", "8px", "translate(-20px, 0px)"]);
});

test("with an anchor and room on its other side only: placed there, not over the anchor", () => {
  const anchor = document.createElement("button");
  anchor.getBoundingClientRect = () => ({ left: 10, top: 60, right: 30, bottom: 80, width: 20, height: 20 }) as DOMRect;
  const el = popupAt(0, 0, 50, 30);
  const box = el.getBoundingClientRect;
  el.getBoundingClientRect = () => {
    const r = box();
    const y = parseFloat(el.style.top) || 0;
    return { ...r, top: r.top + y, bottom: r.bottom + y } as DOMRect;
  };
  keepInWindow(el, { anchor });
  expect([el.style.top, el.style.transform]).toEqual(["28px", ""]);
  anchor.getBoundingClientRect = () => ({ left: 10, top: 20, right: 30, bottom: 40, width: 20, height: 20 }) as DOMRect;
  keepInWindow(el, { anchor, above: true });
  expect([el.style.top, el.style.transform]).toEqual(["42px", ""]);
});

test("with an anchor in a window too short for it above or below: beside the anchor, never over it", () => {
  const anchor = document.createElement("button");
  anchor.getBoundingClientRect = () => ({ left: 150, top: 70, right: 170, bottom: 90, width: 20, height: 20 }) as DOMRect;
  const el = placedPopup(180, 80);
  keepInWindow(el, { anchor, above: true });
  // Left of the anchor, where the room is: held to that room, its top inside the window.
  expect([el.style.maxWidth, el.style.left, el.style.top, el.style.transform]).toEqual(["148px", "0px", "20px", ""]);
});

test("with `close`: Escape closes it, and so does the window losing the focus", () => {
  let closed = 0;
  const el = popupAt(10, 10, 50, 30);
  const action = keepInWindow(el, { close: () => closed++ });
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
  window.dispatchEvent(new Event("blur"));
  expect(closed).toBe(2);
  action.destroy();
  window.dispatchEvent(new Event("blur"));
  expect(closed).toBe(2);
});
