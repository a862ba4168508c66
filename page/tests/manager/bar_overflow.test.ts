import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { flushSync } from "svelte";
import { layout } from "../layout_stubs";
import { BarOverflow } from "../../manager/bar_overflow.svelte";

// A bar 300 wide (padding 10) of four controls 80 wide with gaps of 10, a "…" of 30 and its panel.
let bar: HTMLElement;
let detach: () => void;
const controls = () => [...bar.querySelectorAll<HTMLElement>("button:not(.bar-more)")];
const offLine = () => controls().filter((c) => "offLine" in c.dataset).map((c) => c.textContent);

function mount(overflow: BarOverflow, withPanel = false) {
  bar = document.createElement("div");
  bar.style.padding = "0 10px";
  bar.style.columnGap = "10px";
  bar.innerHTML = `<button>a</button><button>b</button><button>c</button><button>d</button><div class="popup" style="position: fixed"></div>
    <button class="bar-more">…</button>${withPanel ? '<div class="bar-more-menu"></div>' : ""}`;
  document.body.append(bar);
  layout.rects.set(bar, { left: 0, top: 100, width: 300, height: 30 });
  controls().forEach((c, i) => layout.rects.set(c, { left: 10 + i * 90, top: 105, width: 80, height: 20 }));
  layout.rects.set(bar.querySelector(".bar-more")!, { left: 370, top: 105, width: 30, height: 20 });
  detach = overflow.attach(bar);
}

beforeEach(() => {
  layout.shortWindow = true;
  Object.defineProperty(document.documentElement, "clientHeight", { configurable: true, value: 400 });
  Object.defineProperty(document.documentElement, "clientWidth", { configurable: true, value: 640 });
});
afterEach(() => {
  detach();
  bar.remove();
  layout.rects.clear();
});

describe("a bar in a short window", () => {
  test("the controls past its line, and the one the '…' needs room for, leave it", () => {
    const overflow = new BarOverflow();
    mount(overflow);
    // The line ends at 290: c ends at 260, but the "…" (30 and a gap of 10) needs 250 to 290.
    expect(offLine()).toEqual(["c", "d"]);
    expect(overflow.offLine).toBe(2);
    expect(overflow.open).toBe(false);
    expect(bar.dataset.moreOpen).toBeUndefined();
  });

  test("opened, the '…' lists them in a column under it, over its panel; closed, they leave the menu", () => {
    const overflow = new BarOverflow();
    mount(overflow, true);
    overflow.toggle();
    flushSync();
    expect(bar.dataset.moreOpen).toBe("");
    const [c, d] = controls().slice(2);
    expect([c.style.position, c.style.left, c.style.top, d.style.top]).toEqual(["fixed", "314px", "133px", "157px"]);
    const panel = bar.querySelector<HTMLElement>(".bar-more-menu")!;
    expect([panel.style.left, panel.style.top, panel.style.width, panel.style.height]).toEqual(["308px", "127px", "92px", "56px"]);
    overflow.toggle();
    expect(bar.dataset.moreOpen).toBeUndefined();
    expect(c.style.position).toBe("");
  });

  test("a menu with no room below opens above its button", () => {
    Object.defineProperty(document.documentElement, "clientHeight", { configurable: true, value: 150 });
    const overflow = new BarOverflow();
    mount(overflow, true);
    overflow.toggle();
    expect(bar.querySelector<HTMLElement>(".bar-more-menu")!.style.top).toBe("47px");
  });
});

test("in a tall window the bar wraps: nothing leaves it, and its menu closes", () => {
  layout.shortWindow = false;
  const overflow = new BarOverflow();
  overflow.open = true;
  mount(overflow);
  expect(offLine()).toEqual([]);
  expect([overflow.offLine, overflow.open]).toEqual([0, false]);
});
