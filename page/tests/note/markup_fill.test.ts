import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { EditorMarkup } from "../../note/editor_markup";
import { isLineGroup, linesPerGroup } from "../../note/line_groups";
import { groupLines } from "./group_lines";
import { fillArea, firstGroups, groupsPerTask } from "../../note/markup_fill";
import { cleanContentHTML } from "../../note/clean_content";
import cases from "./cleaning_cases.json";

const lines = (n: number) => Array.from({ length: n }, (_, i) => `<div>行 ${i} <b>x</b></div>`).join("");
const groupCount = firstGroups + groupsPerTask + 2;
const big = lines(groupCount * linesPerGroup);

let area: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  area = document.createElement("div");
  document.body.appendChild(area);
});
afterEach(() => {
  area.remove();
  vi.useRealTimers();
});

const markupOf = () => new EditorMarkup(area, (el) => isLineGroup(el, area)).whole();

test("a small note is in at once, cleaned", () => {
  const filled = vi.fn();
  const fill = fillArea(area, '<div>a<script>x()</script></div><div onclick="x()">b</div>', filled);
  expect(fill.grouped).toBe(false);
  expect(filled).toHaveBeenCalledWith(false);
  expect(area.innerHTML).toBe("<div>a</div><div>b</div>");
});

test("a big note comes in a few groups at once, then a batch per task, all of it once filled", async () => {
  const filled = vi.fn();
  const fill = fillArea(area, big, filled);
  expect(fill.grouped).toBe(true);
  expect(area.children).toHaveLength(firstGroups);
  expect(isLineGroup(area.children[0], area)).toBe(true);
  await vi.advanceTimersToNextTimerAsync();
  expect(area.children).toHaveLength(firstGroups + groupsPerTask);
  expect(filled).not.toHaveBeenCalled();
  await vi.runAllTimersAsync();
  expect(area.children).toHaveLength(groupCount);
  expect(filled).toHaveBeenCalledOnce();
  expect(filled).toHaveBeenCalledWith(true);
  expect(markupOf()).toBe(big);
});

// Cleaned only as its nodes are moved in, a big note ends as the whole of it cleaned at once, and
// is grouped as that would be, with each case of the cleaning table at its start, among its lines
// and at its end (an unclosed element there takes in the lines after it).
test.each(cases)("a big note holding %s ends cleaned as a whole", async (_name, input) => {
  const half = lines((groupCount * linesPerGroup) / 2);
  const stored = input + half + input + half + input;
  const cleaned = cleanContentHTML(stored);
  const whole = document.createElement("div");
  whole.innerHTML = cleaned;
  const filled = vi.fn();
  const fill = fillArea(area, stored, filled);
  expect(fill.grouped).toBe(groupLines(whole));
  await vi.runAllTimersAsync();
  expect(filled).toHaveBeenCalledWith(fill.grouped);
  expect(markupOf()).toBe(cleaned);
});

describe.each([
  ["a key", () => new KeyboardEvent("keydown", { key: "End", ctrlKey: true, bubbles: true })],
  ["a click", () => new MouseEvent("mousedown", { bubbles: true })],
  ["a paste", () => new Event("paste", { bubbles: true })],
  ["focus", () => new FocusEvent("focusin", { bubbles: true })],
])("%s", (_, event) => {
  test("moves the rest in before any handler of the page sees it", () => {
    const filled = vi.fn();
    fillArea(area, big, filled);
    let seen = 0;
    area.addEventListener(event().type, () => (seen = area.children.length));
    area.firstElementChild!.dispatchEvent(event());
    expect(seen).toBe(groupCount);
    expect(filled).toHaveBeenCalledOnce();
    expect(markupOf()).toBe(big);
    // Nothing is moved twice, and nothing is left to do.
    area.dispatchEvent(event());
    expect(filled).toHaveBeenCalledOnce();
    expect(vi.getTimerCount()).toBe(0);
  });
});

test("a stopped fill moves nothing more and tells nothing", async () => {
  const filled = vi.fn();
  const fill = fillArea(area, big, filled);
  fill.stop();
  await vi.runAllTimersAsync();
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
  expect(area.children).toHaveLength(firstGroups);
  expect(filled).not.toHaveBeenCalled();
});
