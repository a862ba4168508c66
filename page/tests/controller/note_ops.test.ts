import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, listen_event, settle } from "../fake_platform";
import { freshPage, textNote, type Page } from "./reset";

let page: Page;

async function controllerWith(...notes: object[]) {
  page = await freshPage("controller");
  fake.store.set("notes", notes);
  await page.loadNotes();
}

describe("patches", () => {
  beforeEach(() => vi.useFakeTimers({ now: 5000 }));
  afterEach(() => vi.useRealTimers());

  it("replace fields, remove the null ones, keep unknown ones, and set updatedAt", async () => {
    await controllerWith(textNote("a", { folder: "f", extra: 1 }), textNote("b"));
    vi.setSystemTime(9000);
    page.applyNotePatch("a", { folder: null, opacity: 0.5, updatedAt: 1, id: "zzz" } as any);
    expect(page.noteList.list[0]).toEqual({ ...textNote("a", { extra: 1 }), opacity: 0.5, updatedAt: 9000 });
    page.applyNotePatch("nope", { opacity: 1 });
    expect(page.noteList.list.map((n) => n.id)).toEqual(["a", "b"]);
  });

  it("find each note after the list changed under them: added, removed, replaced, reordered", async () => {
    await controllerWith(textNote("a"), textNote("b"), textNote("c"));
    page.applyNotePatch("c", { opacity: 0.5 });
    page.noteList.list.splice(0, 1);
    page.noteList.list.unshift(textNote("z") as any);
    page.noteList.list.reverse();
    page.applyNotePatch("b", { folder: "f" });
    page.applyNotePatch("c", { folder: "g" });
    page.noteList.list = [textNote("b"), textNote("y")] as any;
    page.applyNotePatch("y", { folder: "h" });
    page.applyNotePatch("c", { folder: "lost" });
    expect(page.noteList.list.map((n) => [n.id, n.folder])).toEqual([
      ["b", undefined],
      ["y", "h"],
    ]);
    expect(page.findNote("c")).toBeUndefined();
    expect(page.holdsNote("b")).toBe(true);
  });

  it("a cleared field travels as null and leaves the file without it", async () => {
    await controllerWith(textNote("a", { folder: "f" }));
    page.patchAndSave("a", { folder: null });
    page.patchNotes(["a"], { tags: undefined });
    expect(fake.emitted.map((e) => e.payload)).toEqual([
      { noteId: "a", patch: { folder: null } },
      { noteIds: ["a"], patch: { tags: null } },
    ]);
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.file()[0]).not.toHaveProperty("folder");
    // a patch from another window reaches the controller as JSON and is saved the same way
    await page.onNoteContentUpdated({ noteId: "a", patch: { folder: "g" } });
    await page.onNoteContentUpdated(JSON.parse('{"noteId":"a","patch":{"folder":null}}'));
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.file()[0]).not.toHaveProperty("folder");
  });

  it.each([
    ["controller", ["manager", "note-a"]],
    ["manager", ["controller", "note-a"]],
    ["note-a", ["controller", "manager"]],
  ])("a patch from the %s goes, in one message, to the other windows that hold the note", async (label, to) => {
    page = await freshPage(label);
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    page.patchNote("a", { contentHTML: "<b>x</b>" });
    expect(fake.emitted).toEqual([
      { to: to.join(","), event: "pn:note-content-updated", payload: { noteId: "a", patch: { contentHTML: "<b>x</b>" } } },
    ]);
  });

  it("a note window's edit goes as the part that changed; the controller makes it and saves the whole markup", async () => {
    page = await freshPage("note-a");
    const shown = textNote("a", { contentHTML: "<div>abc</div>" });
    fake.store.set("notes", [shown]);
    await page.loadNotes();
    vi.setSystemTime(8000);
    const splice = { at: 6, remove: 1, insert: "XY", base: 14 };
    await page.tellNoteSplice("a", splice);
    // The window's own copy stays what it was shown: its editing area is the text.
    expect(page.findNote("a")).toMatchObject({ contentHTML: "<div>abc</div>" });
    expect(fake.emitted).toEqual([
      { to: "controller,manager", event: "pn:note-content-spliced", payload: { noteId: "a", splice } },
    ]);

    await controllerWith(textNote("a", { contentHTML: "<div>abc</div>" }), textNote("b"));
    await page.onNoteContentSpliced(JSON.parse(JSON.stringify({ noteId: "a", splice })));
    await page.onNoteContentSpliced({ noteId: "gone", splice });
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.file()[0]).toMatchObject({ contentHTML: "<div>aXYc</div>", updatedAt: 8000 });
    expect(fake.emitted).toEqual([]);
  });

  it("a splice made from another copy of the markup changes nothing, and the note's window is asked for the whole", async () => {
    await controllerWith(textNote("a", { contentHTML: "<div>abcd</div>" }));
    const splice = { at: 6, remove: 1, insert: "X", base: 14 };
    for (let i = 0; i < 3; i++) await page.onNoteContentSpliced({ noteId: "a", splice });
    await page.onNoteContentSpliced({ noteId: "a", splice: { ...splice, at: 20 } });
    expect(page.findNote("a")!.contentHTML).toBe("<div>abcd</div>");
    // asked once while the answer may be under way, and again after a while
    await vi.advanceTimersByTimeAsync(page.wholeMarkupAskMs);
    await page.onNoteContentSpliced({ noteId: "a", splice });
    expect(fake.emitted).toEqual([
      { to: "note-a", event: "pn:note-content-wanted", payload: { noteId: "a" } },
      { to: "note-a", event: "pn:note-content-wanted", payload: { noteId: "a" } },
    ]);
    // the whole markup comes as an ordinary patch; the next splice applies to it
    await page.onNoteContentUpdated({ noteId: "a", patch: { contentHTML: "<div>abc</div>" } });
    await page.onNoteContentSpliced({ noteId: "a", splice });
    expect(page.findNote("a")!.contentHTML).toBe("<div>aXc</div>");
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.file()[0].contentHTML).toBe("<div>aXc</div>");
  });

  it("one patch for many notes is one message, applied in one pass and saved once", async () => {
    await controllerWith(textNote("a"), textNote("b"), textNote("c"));
    vi.setSystemTime(7000);
    page.patchNotes(["c", "a", "gone"], { folder: "f" });
    expect(fake.emitted.map((e) => [e.event, e.payload])).toEqual([
      ["pn:notes-content-updated", { noteIds: ["c", "a", "gone"], patch: { folder: "f" } }],
    ]);
    expect(page.noteList.list.map((n) => [n.id, n.folder, n.updatedAt])).toEqual([
      ["a", "f", 7000],
      ["b", undefined, 1],
      ["c", "f", 7000],
    ]);
    // From another window, as JSON: the clearing reaches the file; a malformed list changes nothing.
    await page.onNotesContentUpdated(JSON.parse('{"noteIds":["a","b"],"patch":{"folder":null,"opacity":0.5}}'));
    await page.onNotesContentUpdated({ noteIds: "a", patch: { opacity: 0.9 } } as any);
    await page.onNotesContentUpdated(null as any);
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.saves).toHaveLength(1);
    expect(fake.file().map((n: any) => [n.id, n.folder, n.opacity])).toEqual([
      ["a", undefined, 0.5],
      ["b", undefined, 0.5],
      ["c", "f", undefined],
    ]);
  });

  it("a change in a note window or the manager is not saved there", async () => {
    for (const label of ["note-a", "manager"]) {
      page = await freshPage(label);
      page.noteList.list.push(textNote("a") as any);
      page.patchNote("a", { opacity: 0.4 });
      await vi.advanceTimersByTimeAsync(1000);
      expect(fake.saves).toEqual([]);
      expect(fake.store.has("notes")).toBe(false);
    }
  });
});

describe("add and remove", () => {
  it("addNote in the controller saves and tells the manager; in the manager it tells the controller", async () => {
    await controllerWith();
    fake.windows.add("manager");
    await page.addNote(textNote("n") as any);
    expect(fake.emitted).toEqual([{ to: "manager", event: "pn:store-note-added", payload: { note: textNote("n") } }]);
    // set and written on the save timer
    await vi.waitFor(() => expect(fake.saves.at(-1)?.notes).toEqual([textNote("n")]));

    page = await freshPage("manager");
    const manager = await import("../../manager/manager_edits");
    await manager.addNote(textNote("m") as any);
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:mgr-add-note", payload: { note: textNote("m") } }]);
    expect(fake.store.has("notes")).toBe(false);
  });

  it("deleteNote in the controller: record, window, thumbnail, save, manager; once only", async () => {
    await controllerWith(textNote("a"), textNote("b"));
    fake.windows.add("note-a").add("manager");
    await page.deleteNote("a");
    expect(page.noteList.list.map((n) => n.id)).toEqual(["b"]);
    expect(fake.commands.map((c) => c.name)).toEqual(["close_note_window", "delete_thumb"]);
    expect(fake.emitted).toEqual([{ to: "manager", event: "pn:store-note-removed", payload: { id: "a" } }]);
    await page.deleteNote("a");
    expect(fake.commands).toHaveLength(2);
    expect(fake.emitted).toHaveLength(1);
  });

  it("removeNote in a note window announces it and closes its own window", async () => {
    page = await freshPage("note-a");
    const { removeNote } = await import("../../note/remove_note");
    await removeNote("a");
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:note-closed", payload: { noteId: "a" } }]);
    expect(fake.windowCalls).toEqual([{ op: "close_window", label: "note-a" }]);
  });

  it("removeNotes in the manager removes what it holds and sends the whole list", async () => {
    page = await freshPage("manager");
    const { removeNotes } = await import("../../manager/manager_edits");
    page.noteList.list.push(textNote("a") as any, textNote("b") as any);
    removeNotes(["a", "x"]);
    expect(page.noteList.list.map((n) => n.id)).toEqual(["b"]);
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:mgr-bulk-remove", payload: { ids: ["a", "x"] } }]);
  });

  it("a note re-added under its id while its old window goes is kept, with its thumbnail, and gets a window", async () => {
    await controllerWith(textNote("a", { thumbPath: "/t/a.webp" }));
    fake.windows.add("note-a").add("manager");
    // the old window goes only after its page has announced the close; the close answers then
    fake.commandAnswers.set(
      "close_note_window",
      () =>
        new Promise((answer) =>
          setTimeout(() => {
            fake.fire("pn:note-closed", { noteId: "a" });
            fake.windows.delete("note-a");
            answer(null);
          }, 20),
        ),
    );
    await listen_event("pn:note-closed", (e) => void page.onNoteClosed(e.payload as any));
    const removal = page.onMgrRemoveNote({ id: "a" });
    await page.onMgrAddNote({ note: textNote("a", { thumbPath: "/t/a.webp", contentHTML: "imported" }) as any });
    await removal;
    await settle();
    expect(page.noteList.list).toEqual([textNote("a", { thumbPath: "/t/a.webp", contentHTML: "imported" })]);
    expect(fake.cmd("delete_thumb")).toEqual([]);
    expect(fake.emitted.filter((e) => e.event === "pn:store-note-removed")).toEqual([]);
    expect(fake.created.map((c) => c.label)).toEqual(["note-a"]);
    expect(fake.windows.has("note-a")).toBe(true);
    // once the old window is gone, a close of the new window deletes the note as usual
    await page.onNoteClosed({ noteId: "a" });
    await settle(50);
    expect(page.noteList.list).toEqual([]);
  });
});
