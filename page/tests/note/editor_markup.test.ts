import { afterEach, describe, expect, test } from "vitest";
import { EditorMarkup, escapeMarkupText } from "../../note/editor_markup";
import { groupFromLines, isLineGroup, linesPerGroup } from "../../note/line_groups";
import { groupLines } from "./group_lines";
import { splicedText } from "../../controller/shared/note_types";

let area: HTMLDivElement;
let markup: EditorMarkup | null = null;

function areaWith(html: string, grouped = false): EditorMarkup {
  area = document.createElement("div");
  document.body.appendChild(area);
  area.innerHTML = html;
  if (grouped) expect(groupLines(area)).toBe(true);
  markup = new EditorMarkup(area, (el) => isLineGroup(el, area));
  return markup;
}

afterEach(() => {
  markup?.disconnect();
  area?.remove();
});

const lines = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `<div>行 ${from + i} &amp; <b>x</b></div>`).join("");
const text = (sel: string) => area.querySelector(sel)!.firstChild as Text;

// Each edit is made on the live area; the whole markup after it is the markup of the same lines
// without groups, and the splice turns the text before into it.
const edits: [string, string, boolean, (a: HTMLDivElement) => void, string][] = [
  ["typing in a line", "a<div>bc</div>", false, () => text("div").insertData(1, "X"), "a<div>bXc</div>"],
  ["typing in the top-level text", "a<div>bc</div>", false, (a) => (a.firstChild as Text).appendData("<&\u00a0>"), "a&lt;&amp;&nbsp;&gt;<div>bc</div>"],
  ["a new line", "<div>a</div><div>b</div>", false, (a) => a.insertBefore(document.createElement("div"), a.lastChild).append("n"), "<div>a</div><div>n</div><div>b</div>"],
  ["a line removed", "<div>a</div><div>b</div><div>c</div>", false, (a) => a.children[1].remove(), "<div>a</div><div>c</div>"],
  ["an attribute", "<div>a</div><div><input type=\"checkbox\"></div>", false, (a) => a.querySelector("input")!.setAttribute("checked", ""), '<div>a</div><div><input type="checkbox" checked=""></div>'],
  ["everything removed", "a<div>b</div>", false, (a) => (a.textContent = ""), ""],
];

describe("the markup read by parts", () => {
  test.each(edits)("%s", (_name, before, grouped, edit, after) => {
    const m = areaWith(before, grouped);
    expect(m.whole()).toBe(before);
    edit(area);
    const splice = m.take()!;
    expect(splicedText(before, splice)).toBe(after);
    expect(m.whole()).toBe(after);
    expect(m.take()).toBeNull();
  });

  test("a big note's lines are grouped, and the markup is that of the lines alone", () => {
    const stored = "top" + lines(groupFromLines + 10) + "<br>tail" + lines(3);
    const m = areaWith(stored, true);
    const groups = Array.from(area.children).filter((el) => isLineGroup(el, area));
    // the run of lines after the text is a group of its own
    expect(groups.length).toBe(Math.ceil((groupFromLines + 10) / linesPerGroup) + 1);
    expect(groups[0].children.length).toBe(linesPerGroup);
    expect(m.whole()).toBe(stored);
    expect(area.innerHTML).not.toBe(stored);
  });

  test("an edit in a group of a big note is told by the part that changed", () => {
    const stored = lines(groupFromLines * 2);
    const m = areaWith(stored, true);
    const line = area.children[1].children[5];
    (line.firstChild as Text).insertData(0, "新");
    line.after(document.createElement("div"));
    const splice = m.take()!;
    expect(splice.base).toBe(stored.length);
    expect(splice.remove).toBeLessThan(linesPerGroup * 40);
    const expected = stored.replace(`<div>行 ${linesPerGroup + 5} `, `<div>新行 ${linesPerGroup + 5} `).replace(
      `<div>行 ${linesPerGroup + 6} `,
      `<div></div><div>行 ${linesPerGroup + 6} `,
    );
    expect(splicedText(stored, splice)).toBe(expected);
    expect(m.whole()).toBe(expected);
  });

  test.each([
    ["emptied", (g: Element) => (g.textContent = ""), (stored: string, first: string) => stored.replace(first, "")],
    ["with text at its edge", (g: Element) => g.prepend("x"), (stored: string, first: string) => stored.replace(first, `<div>x${first}</div>`)],
  ])("a group %s keeps the lines as they show", (_name, edit, expected) => {
    const stored = lines(groupFromLines);
    const m = areaWith(stored, true);
    const group = area.children[0];
    const first = group.innerHTML;
    edit(group);
    expect(m.whole()).toBe(expected(stored, first));
  });

  test("a group's own style (its layout) is no edit", () => {
    const stored = lines(groupFromLines * 2);
    const m = areaWith(stored, true);
    (area.children[1] as HTMLElement).style.setProperty("content-visibility", "visible");
    expect(m.take()).toBeNull();
    (area.children[1].children[0].firstChild as Text).insertData(0, "新");
    expect(m.take()!.remove).toBeLessThan(linesPerGroup * 40);
  });

  test("a group moved into an element (a style over a selection across groups) is an ordinary block", () => {
    const stored = lines(groupFromLines);
    const m = areaWith(stored, true);
    const span = document.createElement("span");
    span.style.color = "red";
    const [first, second] = Array.from(area.children);
    area.insertBefore(span, first);
    span.append(first);
    expect(m.whole()).toBe(`<span style="color: red;"><div>${first.innerHTML}</div></span>${second.innerHTML}`);
  });

  test("a small note is left as it is", () => {
    const stored = lines(groupFromLines - 1);
    areaWith(stored);
    expect(groupLines(area)).toBe(false);
    expect(area.innerHTML).toBe(stored);
  });

  test("text is escaped as the serialiser does", () => {
    const sample = "a&b<c>d\u00a0e\"f'g";
    const div = document.createElement("div");
    div.textContent = sample;
    expect(escapeMarkupText(sample)).toBe(div.innerHTML);
  });
});

describe("splices", () => {
  test.each([
    ["the text they were made from", "abcdef", { at: 2, remove: 2, insert: "XYZ", base: 6 }, "abXYZef"],
    ["at the end", "abc", { at: 3, remove: 0, insert: "d", base: 3 }, "abcd"],
    ["another text", "abcdefg", { at: 2, remove: 2, insert: "X", base: 6 }, null],
    ["past the end", "abc", { at: 2, remove: 2, insert: "", base: 3 }, null],
    ["negative", "abc", { at: -1, remove: 1, insert: "", base: 3 }, null],
    ["not numbers", "abc", { at: "1", remove: 0, insert: "", base: 3 }, null],
    ["no text to insert", "abc", { at: 1, remove: 0, base: 3 }, null],
    ["no field to splice", undefined, { at: 0, remove: 0, insert: "a", base: 0 }, null],
    ["whole characters beside a pair", "a\ud83d\ude00b", { at: 1, remove: 2, insert: "x", base: 4 }, "axb"],
    ["the inside of a pair where it starts", "a\ud83d\ude00b", { at: 2, remove: 1, insert: "x", base: 4 }, null],
    ["the inside of a pair where it ends", "a\ud83d\ude00b", { at: 0, remove: 2, insert: "x", base: 4 }, null],
  ])("apply only to %s", (_name, text, splice, expected) => {
    expect(splicedText(text, splice as any)).toBe(expected);
  });
});
