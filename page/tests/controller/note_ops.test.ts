import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../../platform", async () => (await import("./fake_platform")).platform);
import { fake, platform, settle } from "./fake_platform";
import { freshPage, textNote } from "./reset";
import { loadNotes, noteList } from "../../controller/shared/note_store.svelte";
import { addNote, applyNotePatch, patchNote, patchNotes, removeNote, removeNotes } from "../../controller/shared/note_ops";
import { onMgrAddNote, onMgrRemoveNote, onNoteClosed, onNoteContentUpdated } from "../../controller/requests";
import { deleteNote } from "../../controller/delete_note";

async function controllerWith(...notes: object[]) {
  freshPage("controller");
  fake.store.set("notes", notes);
  await loadNotes();
}

describe("patches", () => {
  beforeEach(() => vi.useFakeTimers({ now: 5000 }));
  afterEach(() => vi.useRealTimers());

  it("replace fields, remove the null ones, keep unknown ones, and set updatedAt", async () => {
    await controllerWith(textNote("a", { folder: "f", extra: 1 }), textNote("b"));
    vi.setSystemTime(9000);
    applyNotePatch("a", { folder: null, opacity: 0.5, updatedAt: 1, id: "zzz" } as any);
    expect(noteList.list[0]).toEqual({ ...textNote("a", { extra: 1 }), opacity: 0.5, updatedAt: 9000 });
    applyNotePatch("nope", { opacity: 1 });
    expect(noteList.list.map((n) => n.id)).toEqual(["a", "b"]);
  });

  it("a cleared field travels as null and leaves the file without it", async () => {
    await controllerWith(textNote("a", { folder: "f" }));
    patchNote("a", { folder: null });
    patchNotes(["a"], { tags: undefined });
    expect(fake.emitted.map((e) => e.payload)).toEqual([
      { noteId: "a", patch: { folder: null } },
      { noteId: "a", patch: { tags: null } },
    ]);
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.file()[0]).not.toHaveProperty("folder");
    // a patch from another window reaches the controller as JSON and is saved the same way
    await onNoteContentUpdated({ noteId: "a", patch: { folder: "g" } });
    await onNoteContentUpdated(JSON.parse('{"noteId":"a","patch":{"folder":null}}'));
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.file()[0]).not.toHaveProperty("folder");
  });

  it("note windows and the manager do not save", async () => {
    for (const label of ["note-a", "manager"]) {
      freshPage(label);
      noteList.list.push(textNote("a") as any);
      patchNote("a", { opacity: 0.4 });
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
    await addNote(textNote("n") as any);
    expect(fake.emitted).toEqual([{ to: "manager", event: "pn:store-note-added", payload: { note: textNote("n") } }]);
    await settle();
    expect(fake.store.get("notes")).toEqual([textNote("n")]);

    freshPage("manager");
    await addNote(textNote("m") as any);
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:mgr-add-note", payload: { note: textNote("m") } }]);
    expect(fake.store.has("notes")).toBe(false);
  });

  it("deleteNote in the controller: record, window, thumbnail, save, manager; once only", async () => {
    await controllerWith(textNote("a"), textNote("b"));
    fake.windows.add("note-a").add("manager");
    await deleteNote("a");
    expect(noteList.list.map((n) => n.id)).toEqual(["b"]);
    expect(fake.commands.map((c) => c.name)).toEqual(["close_note_window", "delete_thumb"]);
    expect(fake.emitted).toEqual([{ to: "manager", event: "pn:store-note-removed", payload: { id: "a" } }]);
    await deleteNote("a");
    expect(fake.commands).toHaveLength(2);
    expect(fake.emitted).toHaveLength(1);
  });

  it("removeNote in a note window announces it and closes its own window", async () => {
    freshPage("note-a");
    await removeNote("a");
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:note-closed", payload: { noteId: "a" } }]);
    expect(fake.windowCalls).toEqual([{ op: "close_window", label: "note-a" }]);
  });

  it("removeNotes in the manager removes what it holds and sends the whole list", async () => {
    freshPage("manager");
    noteList.list.push(textNote("a") as any, textNote("b") as any);
    await removeNotes(["a", "x"]);
    expect(noteList.list.map((n) => n.id)).toEqual(["b"]);
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:mgr-bulk-remove", payload: { ids: ["a", "x"] } }]);
  });

  it("a note re-added under its id while its old window goes is kept, with its thumbnail, and gets a window", async () => {
    await controllerWith(textNote("a", { thumbPath: "/t/a.webp" }));
    fake.windows.add("note-a").add("manager");
    // the old window goes only after its page has announced the close
    fake.commandAnswers.set("close_note_window", () => {
      setTimeout(() => {
        fake.fire("pn:note-closed", { noteId: "a" });
        fake.windows.delete("note-a");
      }, 20);
      return null;
    });
    await platform.listen_event("pn:note-closed", (e) => void onNoteClosed(e.payload as any));
    const removal = onMgrRemoveNote({ id: "a" });
    await onMgrAddNote({ note: textNote("a", { thumbPath: "/t/a.webp", contentHTML: "imported" }) as any });
    await removal;
    await settle();
    expect(noteList.list).toEqual([textNote("a", { thumbPath: "/t/a.webp", contentHTML: "imported" })]);
    expect(fake.cmd("delete_thumb")).toEqual([]);
    expect(fake.emitted.filter((e) => e.event === "pn:store-note-removed")).toEqual([]);
    expect(fake.created.map((c) => c.label)).toEqual(["note-a"]);
    expect(fake.windows.has("note-a")).toBe(true);
    // once the old window is gone, a close of the new window deletes the note as usual
    await onNoteClosed({ noteId: "a" });
    await settle(50);
    expect(noteList.list).toEqual([]);
  });
});
