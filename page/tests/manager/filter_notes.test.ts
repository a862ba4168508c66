import { describe, expect, test } from "vitest";
import type { NoteRecord } from "../../controller/shared/note_types";
import { filteredNotes, type ViewFilter } from "../../manager/filter_notes";
import { stateClass } from "../../manager/note_facts";
import { folderCounts, missingCount } from "../../manager/library_counts";
import { htmlToText, noteDisplayName } from "../../manager/note_text";

function note(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return { id, kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, ...fields };
}

const notes: NoteRecord[] = [
  note("t1", { contentHTML: "<div>Shopping <b>list</b></div>", updatedAt: 30, createdAt: 3, z: 2, folder: "家" }),
  note("i1", { kind: "image", mediaPath: "/p/holiday-photo.jpg", updatedAt: 10, createdAt: 5, z: 5, tags: ["trip"] }),
  note("v1", { kind: "video", mediaPath: "/p/clip.mp4", missing: true, hidden: true, updatedAt: 20, createdAt: 1, z: 3, folder: "仕事" }),
  note("e1", { kind: "embed", url: "https://youtu.be/abc", title: "Lecture", updatedAt: 30, createdAt: 4, z: 1, tags: ["Photo"] }),
  note("t2", { contentHTML: "<p>hidden memo</p>", hidden: true, updatedAt: 5, createdAt: 2, z: 4, folder: "" }),
  note("t3", { contentHTML: "imported", missing: true, updatedAt: 40, createdAt: 6, z: 6, tags: ["photo", "x"] }),
];

const all: ViewFilter = {
  query: "",
  kinds: { text: true, image: true, video: true, embed: true },
  state: { visible: true, hidden: true, missing: true },
  tag: "",
  sortKey: "updatedAt",
  sortDesc: true,
  folderFilter: null,
};

describe("filteredNotes", () => {
  test.each<[string, Partial<ViewFilter>, string[]]>([
    ["everything, newest first; equal times keep list order", {}, ["t3", "t1", "e1", "v1", "i1", "t2"]],
    ["oldest first; equal times still keep list order", { sortDesc: false }, ["t2", "i1", "v1", "t1", "e1", "t3"]],
    ["no kind ticked: nothing", { kinds: { text: false, image: false, video: false, embed: false } }, []],
    ["only images and videos", { kinds: { text: false, image: true, video: true, embed: false } }, ["v1", "i1"]],
    ["a hidden missing note shows by 欠損 alone", { state: { visible: false, hidden: false, missing: true } }, ["v1"]],
    ["hidden only: the missing video is not hidden-class", { state: { visible: false, hidden: true, missing: false } }, ["t2"]],
    ["an imported text note with missing is visible", { state: { visible: true, hidden: false, missing: false } }, ["t3", "t1", "e1", "i1"]],
    ["unsorted: absent or empty folder", { folderFilter: { unsorted: true } }, ["t3", "e1", "i1", "t2"]],
    ["one folder, exact", { folderFilter: { folder: "家" } }, ["t1"]],
    ["a folder nobody uses", { folderFilter: { folder: "家 " } }, []],
    ["exact tag, case matters", { tag: "photo" }, ["t3"]],
    ["a tag no note has keeps filtering", { tag: "gone" }, []],
    ["search trims and ignores case: file name and tag", { query: "  PHOTO " }, ["t3", "e1", "i1"]],
    ["search across the file name and the first tag", { query: "photo.jpg tr" }, ["i1"]],
    ["search in the text, not in folder names", { query: "仕事" }, []],
    ["search joins the parts of markup without spaces", { query: "shopping list" }, ["t1"]],
    ["search in a video's title and address", { query: "lecture https://youtu" }, ["e1"]],
    ["created, ascending", { sortKey: "createdAt", sortDesc: false }, ["v1", "t2", "t1", "e1", "i1", "t3"]],
    ["z, descending", { sortKey: "z" }, ["t3", "i1", "t2", "v1", "t1", "e1"]],
    ["kind ascending: embed, image, text, video", { sortKey: "kind", sortDesc: false }, ["e1", "i1", "t1", "t2", "t3", "v1"]],
    ["kind descending reverses, equal kinds in list order", { sortKey: "kind" }, ["v1", "t1", "t2", "t3", "i1", "e1"]],
    ["name ascending, case ignored", { sortKey: "name", sortDesc: false }, ["v1", "t2", "i1", "t3", "e1", "t1"]],
  ])("%s", (_what, change, ids) => {
    expect(filteredNotes(notes, { ...all, ...change }).map((n) => n.id)).toEqual(ids);
  });

  test("the list itself is left in its order", () => {
    filteredNotes(notes, { ...all, sortKey: "z" });
    expect(notes.map((n) => n.id)).toEqual(["t1", "i1", "v1", "e1", "t2", "t3"]);
  });

  test("names sort in Japanese collation", () => {
    const jp = [note("a", { contentHTML: "さくら" }), note("b", { contentHTML: "あお" }), note("c", { contentHTML: "かき" })];
    expect(filteredNotes(jp, { ...all, sortKey: "name", sortDesc: false }).map((n) => n.id)).toEqual(["b", "c", "a"]);
  });

  test("a note of an unknown kind never shows", () => {
    expect(filteredNotes([note("u", { kind: "audio" as never })], all)).toEqual([]);
  });
});

describe("state class and counts", () => {
  test("missing counts image and video notes only", () => {
    expect(notes.map(stateClass)).toEqual(["visible", "visible", "missing", "visible", "hidden", "visible"]);
    expect(missingCount(notes)).toBe(1);
  });

  test("folder counts ignore the filters and keep fixed entries apart from any folder name", () => {
    const list = [...notes, note("odd", { folder: "__unsorted__" }), note("odd2", { folder: "__all__" })];
    const counts = folderCounts(list, ["__all__", "仕事", "家", "空"]);
    expect(counts.all).toBe(8);
    expect(counts.unsorted).toBe(4);
    expect(Object.fromEntries(counts.folders)).toEqual({ __all__: 1, 仕事: 1, 家: 1, 空: 0, __unsorted__: 1 });
  });
});

describe("names", () => {
  test.each([
    ["<b>a</b><div>b</div>", "ab"],
    ["  <div> <br> </div>\n", ""],
    ["<p>x &amp; y</p>", "x & y"],
    ["<script>window.ran = 1</script>t", "window.ran = 1t"],
  ])("htmlToText(%j) is %j", (html, text) => {
    expect(htmlToText(html)).toBe(text);
  });

  test("stored markup is parsed inertly", async () => {
    (window as any).ran = 0;
    htmlToText(`<img src="x" onerror="window.ran = 1"><svg onload="window.ran = 2"></svg><script>window.ran = 3</script>`);
    await new Promise((r) => setTimeout(r, 50));
    expect((window as any).ran).toBe(0);
  });

  test.each<[Partial<NoteRecord>, string]>([
    [{ kind: "text" }, ""],
    [{ kind: "embed", url: "https://youtu.be/x" }, "https://youtu.be/x"],
    [{ kind: "embed", url: "https://youtu.be/x", title: "T" }, "T"],
    [{ kind: "image", mediaPath: "/a/b c.png" }, "b c.png"],
    [{ kind: "video", mediaPath: "C:\\v\\m.mp4" }, "m.mp4"],
  ])("noteDisplayName(%j) is %j", (fields, name) => {
    expect(noteDisplayName(note("n", fields))).toBe(name);
  });
});
