import { afterEach, describe, expect, test, vi } from "vitest";
import { guardDoubleClicks } from "../../manager/double_click_guard";

// Two rows; a test moves them between the presses, as the bulk bar does.
document.body.innerHTML = `<div class="row" data-note-id="a"><span class="meta">a</span></div>
  <div class="row" data-note-id="b"><span class="meta">b</span></div><button class="bar">表示</button>`;
const el = (selector: string) => document.querySelector(selector) as HTMLElement;

function press(target: HTMLElement, x: number, y: number, at: number, detail: number, double = detail === 2) {
  const init = { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, detail };
  const events = [new MouseEvent("pointerdown", init), new MouseEvent("mousedown", init), new MouseEvent("pointerup", init),
    new MouseEvent("mouseup", init), new MouseEvent("click", init)];
  if (double) events.push(new MouseEvent("dblclick", init));
  for (const e of events) {
    Object.defineProperty(e, "timeStamp", { value: at });
    target.dispatchEvent(e);
  }
}

let stop: () => void = () => undefined;
afterEach(() => stop());

describe("double-click guard", () => {
  test.each([
    // second press: where it lands, how far and how late; the clicks and double-clicks seen
    ["another row, at the same place", ".row[data-note-id=b] .meta", 0, 100, ["click a", "click a", "double a"], []],
    ["the bar, with no double-click sent", ".bar", 0, 100, ["click a", "click a", "double a"], [], false],
    ["a button of the bar", ".bar", 3, 300, ["click a", "click a", "double a"], []],
    ["the same row", ".row[data-note-id=a] .meta", 0, 100, ["click a", "click a", "double a"], []],
    ["another row, farther away", ".row[data-note-id=b] .meta", 6, 100, ["click a"], ["click b", "double b"]],
    ["another row, later", ".row[data-note-id=b] .meta", 0, 401, ["click a"], ["click b", "double b"]],
  ])("%s", (_, second, offset, later, guarded, reached, double = true) => {
    const seen: string[] = [];
    const own: string[] = [];
    stop = guardDoubleClicks(window, {
      click: (id) => seen.push("click " + id),
      doubleClick: (id) => seen.push("double " + id),
    });
    const listen = (selector: string, id: string) => {
      const onClick = () => (id === "a" ? seen : own).push("click " + id);
      const onDouble = () => (id === "a" ? seen : own).push("double " + id);
      el(selector).addEventListener("click", onClick);
      el(selector).addEventListener("dblclick", onDouble);
      return () => {
        el(selector).removeEventListener("click", onClick);
        el(selector).removeEventListener("dblclick", onDouble);
      };
    };
    const unlistenA = listen(".row[data-note-id=a]", "a");
    const unlistenB = listen(".row[data-note-id=b]", "b");
    const bar = vi.fn();
    el(".bar").addEventListener("click", bar);
    press(el(".row[data-note-id=a] .meta"), 50, 20, 1000, 1);
    press(el(second), 50 + offset, 20, 1000 + later, 2, double);
    unlistenA();
    unlistenB();
    el(".bar").removeEventListener("click", bar);
    expect(seen).toEqual(guarded);
    expect(own).toEqual(reached);
    expect(bar).not.toHaveBeenCalled();
  });
});
