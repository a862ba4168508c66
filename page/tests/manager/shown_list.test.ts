import { describe, expect, test } from "vitest";
import type { NoteRecord } from "../../controller/shared/note_types";
import { shownNotes, type ShownFilter } from "../../manager/filter_notes";
import { ShownList } from "../../manager/shown_list";

function note(id: string, text: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return { id, kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, contentHTML: `<div>${text}</div>`, ...fields };
}

const notes: NoteRecord[] = [
  note("a", "apple pie", { tags: ["food"] }),
  note("b", "apricot", { hidden: true }),
  note("c", "banana", { folder: "家", tags: ["food"] }),
  note("d", "application form", { folder: "家" }),
];

const all: ShownFilter = {
  query: "",
  kinds: { text: true, image: true, video: true, embed: true },
  state: { visible: true, hidden: true, missing: true },
  tag: "",
  folderFilter: null,
};

describe("ShownList", () => {
  // Each step starts from the step before it in the same list keeper.
  test.each<[string, Partial<ShownFilter>[]]>([
    ["a query typed on, then cut back", [{ query: "a" }, { query: "ap" }, { query: "app" }, { query: "ap" }, {}]],
    ["a query that is no longer a lengthening", [{ query: "pie" }, { query: "apricot" }]],
    ["a filter changed under the same query", [{ query: "a" }, { query: "ap", tag: "food" }, { query: "app", tag: "" }]],
    ["a state, a kind and a folder turned off and on", [
      { query: "a", state: { ...all.state, hidden: false } },
      { query: "ap", state: all.state },
      { query: "app", kinds: { ...all.kinds, text: false } },
      { query: "appl", kinds: all.kinds, folderFilter: { folder: "家" } },
      { query: "appli", folderFilter: { unsorted: true } },
    ]],
  ])("%s: each list is the one a fresh filter gives", (_what, steps) => {
    const list = new ShownList();
    for (const step of steps) {
      const filter = { ...all, ...step };
      expect(list.of(notes, filter).map((n) => n.id)).toEqual(shownNotes(notes, filter).map((n) => n.id));
    }
  });

  test("the same records come back as the last list itself; a replaced record makes a new one", () => {
    const list = new ShownList();
    const first = list.of(notes, { ...all, query: "app" });
    expect(list.of(notes, { ...all, query: "app " })).toBe(first);
    expect(list.of(notes, { ...all, query: "appl" })).toBe(first);
    const patched = notes.map((n) => (n.id === "a" ? { ...n, updatedAt: 2 } : n));
    const next = list.of(patched, { ...all, query: "appl" });
    expect(next).not.toBe(first);
    expect(next[0]).toBe(patched[0]);
  });

  test("a note added to the list is found by a lengthened query", () => {
    const list = new ShownList();
    list.of(notes, { ...all, query: "ap" });
    const more = [...notes, note("e", "apex")];
    expect(list.of(more, { ...all, query: "ape" }).map((n) => n.id)).toEqual(["e"]);
  });
});
