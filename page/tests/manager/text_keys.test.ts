import { expect, test, vi } from "vitest";
import { onEnterEscape } from "../../manager/text_keys";

test.each<[string, KeyboardEventInit, string | null, boolean]>([
  ["Enter submits", { key: "Enter" }, "enter", true],
  ["Escape closes", { key: "Escape" }, "escape", true],
  ["Enter confirming a composition is the input method's", { key: "Enter", isComposing: true }, null, false],
  ["a key the input method holds (229) too", { key: "Enter", keyCode: 229 }, null, false],
  ["other keys type", { key: "a" }, null, false],
])("%s", (_what, init, called, prevented) => {
  const enter = vi.fn();
  const escape = vi.fn();
  const e = new KeyboardEvent("keydown", { cancelable: true, ...init });
  onEnterEscape(enter, escape)(e);
  expect(enter.mock.calls.length + escape.mock.calls.length).toBe(called ? 1 : 0);
  if (called === "enter") expect(enter).toHaveBeenCalled();
  if (called === "escape") expect(escape).toHaveBeenCalled();
  expect(e.defaultPrevented).toBe(prevented);
});
