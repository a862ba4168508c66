import { describe, expect, test } from "vitest";
import { changesAtMost, SpliceLog, storeChanges, type StoreChange } from "../../controller/store_changes";
import { splicedText, type NoteRecord, type TextSplice } from "../../controller/shared/note_types";
import { textNote } from "./reset";

const note = (id: string, extra: Record<string, unknown> = {}) => textNote(id, extra) as NoteRecord;

/** What the native store does with the changes, written out plainly. */
function applied(list: NoteRecord[], changes: StoreChange[]): NoteRecord[] {
  let out = list.map((n) => ({ ...n }));
  for (const c of changes) {
    const i = out.findIndex((n) => n.id === c.id);
    if (c.kind === "set") i < 0 ? out.push(c.record) : (out[i] = c.record);
    else if (c.kind === "remove") out = out.filter((n) => n.id !== c.id);
    else if (c.kind === "patch")
      for (const [k, v] of Object.entries(c.fields)) v === null ? delete out[i][k] : (out[i][k] = v);
    else out[i].contentHTML = splicedText(out[i].contentHTML, c.splice)!;
  }
  return out;
}

describe("what a save sends the store", () => {
  const a = note("a", { folder: "f" });
  const b = note("b", { contentHTML: "<div>b</div>" });
  const c = note("c");

  test.each<[string, NoteRecord[], NoteRecord[], StoreChange[] | null]>([
    ["nothing changed", [a, b], [a, b], []],
    ["a field changed", [a, b], [{ ...a, x: 5, updatedAt: 9 }, b], [{ kind: "patch", id: "a", fields: { x: 5, updatedAt: 9 } }]],
    ["a field removed", [a], [(({ folder, ...rest }) => rest as NoteRecord)(a)], [{ kind: "patch", id: "a", fields: { folder: null } }]],
    ["a note removed", [a, b, c], [a, c], [{ kind: "remove", id: "b" }]],
    ["the last note removed", [a, b], [a], [{ kind: "remove", id: "b" }]],
    ["a note added", [a], [a, c], [{ kind: "set", id: "c", record: c }]],
    ["a removal and an addition", [a, b], [b, c], [{ kind: "remove", id: "a" }, { kind: "set", id: "c", record: c }]],
    ["the markup replaced without splices", [b], [{ ...b, contentHTML: "x" }], [{ kind: "patch", id: "b", fields: { contentHTML: "x" } }]],
    ["the order changed", [a, b], [b, a], null],
    ["a note removed and added again", [a, b], [b, { ...a }], null],
    ["an id added twice", [a], [a, c, c], null],
    ["more changes than are worth sending", [], Array.from({ length: changesAtMost + 1 }, (_, i) => note(`n${i}`)), null],
  ])("%s", (_name, stored, now, expected) => {
    const changes = storeChanges(stored, now, new Map());
    expect(changes).toEqual(expected);
    if (changes) expect(applied(stored, changes)).toEqual(now);
  });

  test("typing since the last save is one splice of the markup, beside the other fields", () => {
    const log = new SpliceLog();
    let text = "<div>hello world</div>";
    const stored = [note("a"), note("b", { contentHTML: text })];
    for (const splice of [
      { at: 10, remove: 0, insert: "!", base: 22 },
      { at: 5, remove: 5, insert: "ciao", base: 23 },
      { at: 22, remove: 0, insert: "<div>2</div>", base: 22 },
    ]) {
      const after = splicedText(text, splice)!;
      log.noted("b", text, splice, after);
      text = after;
    }
    const now = [stored[0], { ...stored[1], contentHTML: text, updatedAt: 5 }];
    const changes = storeChanges(stored, now, log.take())!;
    expect(changes).toEqual([
      { kind: "splice", id: "b", field: "contentHTML", splice: { at: 5, remove: 17, insert: "ciao! world</div><div>2</div>", base: 22 } },
      { kind: "patch", id: "b", fields: { updatedAt: 5 } },
    ]);
    expect(applied(stored, changes)).toEqual(now);
    expect(log.take().size).toBe(0);
  });

  test("splices made from another text than the stored one send the markup whole", () => {
    const log = new SpliceLog();
    const stored = [note("a", { contentHTML: "abc" })];
    log.noted("a", "xyz", { at: 0, remove: 0, insert: "1", base: 3 }, "1xyz");
    const changes = storeChanges(stored, [{ ...stored[0], contentHTML: "1xyz" }], log.take());
    expect(changes).toEqual([{ kind: "patch", id: "a", fields: { contentHTML: "1xyz" } }]);
  });

  test("any run of splices joins into one that makes the same text", () => {
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % n);
    for (let run = 0; run < 200; run++) {
      const from = "abcdefghij".repeat(1 + random(5));
      const log = new SpliceLog();
      let text = from;
      for (let k = 0; k < 1 + random(8); k++) {
        const at = random(text.length + 1);
        const splice: TextSplice = { at, remove: random(text.length - at + 1), insert: "XYZ".slice(0, random(4)), base: text.length };
        const after = splicedText(text, splice)!;
        log.noted("a", text, splice, after);
        text = after;
      }
      const stored = [note("a", { contentHTML: from })];
      const changes = storeChanges(stored, [{ ...stored[0], contentHTML: text }], log.take())!;
      expect(applied(stored, changes)[0].contentHTML).toBe(text);
      expect(changes.every((c) => c.kind === "splice") || text === from).toBe(true);
    }
  });
});
