import { expect, test } from "vitest";
import { checkboxLinesHTML, reachesFar, shortcutFor, slashCommandAt, textOfMarkup } from "../../note/text_editing";

const box = '<input type="checkbox">&nbsp;';

test.each([
  ["two lines and a final line break", "牛乳\n卵\n", `${box}牛乳<br>${box}卵`],
  ["carriage returns", "a\r\nb", `${box}a<br>${box}b`],
  ["blank lines only", "\n\n\n", box],
  ["an empty line in the middle stays", "a\n\nb", `${box}a<br>${box}<br>${box}b`],
  ["text is escaped", "<b>&x</b>", `${box}&lt;b&gt;&amp;x&lt;/b&gt;`],
])("checkbox lines: %s", (_name, text, html) => {
  expect(checkboxLinesHTML(text)).toBe(html);
});

const key = (k: Partial<{ key: string; code: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }>) => ({
  key: "",
  code: "",
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...k,
});
test.each([
  ["Ctrl+Shift+3 where Shift+3 gives #", key({ key: "#", code: "Digit3", ctrlKey: true, shiftKey: true }), { kind: "size", px: 18 }],
  ["Meta+Shift+6", key({ key: "^", code: "Digit6", metaKey: true, shiftKey: true }), { kind: "size", px: 56 }],
  ["Ctrl+Shift+7 is not a size", key({ key: "&", code: "Digit7", ctrlKey: true, shiftKey: true }), null],
  ["Ctrl+3 without Shift", key({ key: "3", code: "Digit3", ctrlKey: true }), null],
  ["Ctrl+Shift+L", key({ key: "L", code: "KeyL", ctrlKey: true, shiftKey: true }), { kind: "checkboxes" }],
  ["Ctrl+Shift+B is still bold", key({ key: "B", code: "KeyB", ctrlKey: true, shiftKey: true }), { kind: "command", name: "bold" }],
  ["B alone", key({ key: "b", code: "KeyB" }), null],
  ["Ctrl+Z", key({ key: "z", code: "KeyZ", ctrlKey: true }), { kind: "command", name: "undo" }],
  ["Ctrl+Shift+Z", key({ key: "Z", code: "KeyZ", ctrlKey: true, shiftKey: true }), { kind: "command", name: "redo" }],
  ["Ctrl+Y", key({ key: "y", code: "KeyY", ctrlKey: true }), { kind: "command", name: "redo" }],
  ["Z alone", key({ key: "z", code: "KeyZ" }), null],
])("shortcut %s", (_name, e, expected) => {
  expect(shortcutFor(e)).toEqual(expected);
});

test.each([
  ["/todo", { keyword: "todo", length: 5 }],
  ["x/todo", { keyword: "todo", length: 5 }],
  ["見出し/h2", { keyword: "h2", length: 3 }],
  ["/TODO", null],
  ["/todo ", null],
  ["/h4", null],
])("slash command before the caret in %j", (text, expected) => {
  expect(slashCommandAt(text)).toEqual(expected);
});

test.each([
  ["blocks and breaks make lines", "<div>one</div><p>two<br>three</p>", "one\ntwo\nthree"],
  ["frames, objects, forms and scripts leave nothing", '<b>kept</b><iframe src="https://e.com/"></iframe><object data="x"></object><embed src="y"><video src="z"></video><form><button>go</button></form><script>window.x = 1</script>', "kept"],
  ["white space collapses", "<span>a \n  b</span>", "a b"],
  ["nothing", "", ""],
])("text of dropped markup: %s", (_name, html, text) => {
  expect(textOfMarkup(html)).toBe(text);
});

test.each([
  ["Ctrl+End", { key: "End", ctrlKey: true }, true],
  ["Ctrl+Home", { key: "Home", ctrlKey: true }, true],
  ["Ctrl+Shift+End", { key: "End", ctrlKey: true, shiftKey: true }, true],
  ["Ctrl+A", { key: "a", ctrlKey: true }, true],
  ["Page Down", { key: "PageDown" }, true],
  ["End alone stays on its line", { key: "End" }, false],
  ["a letter", { key: "a" }, false],
] as const)("whether a key reaches far: %s", (_name, k, far) => {
  expect(reachesFar({ code: "", ctrlKey: false, metaKey: false, shiftKey: false, ...k })).toBe(far);
});
