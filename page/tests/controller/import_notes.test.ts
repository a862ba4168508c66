import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, settle, store_set } from "../fake_platform";
import { freshPage, textNote, type Page } from "./reset";
import { EV, type ImportMode, type ImportNotesPayload } from "../../controller/shared/events";
import type { NoteRecord } from "../../controller/shared/note_types";

let page: Page;
let onMgrImportNotes: typeof import("../../controller/import_notes").onMgrImportNotes;

const request = (requestId: string, mode: ImportMode, notes: object[]): ImportNotesPayload => ({
  requestId,
  mode,
  notes: notes as NoteRecord[],
});
const thumb = (id: string) => ({ thumbPath: `/thumb/${id}.webp` });

beforeEach(async () => {
  page = await freshPage("controller");
  ({ onMgrImportNotes } = await import("../../controller/import_notes"));
  fake.store.set("notes", [textNote("a"), textNote("old", thumb("old"))]);
  await page.loadNotes();
  for (const label of ["manager", "note-a", "note-old"]) fake.windows.add(label);
  vi.mocked(store_set).mockImplementation(async (_s: unknown, key: string, value: unknown) => {
    fake.log.push(`store_set ${key} ${(value as { id: string }[]).map((n) => n.id)}`);
    fake.store.set(key, JSON.parse(JSON.stringify(value)));
  });
});

const answers = () => fake.emitted.filter((e) => e.event === EV.importSettled).map((e) => ({ to: e.to, ...e.payload }));
const ids = () => page.noteList.list.map((n) => n.id);
const touched = () => fake.log.filter((l) => /close_note_window|delete_thumb|store_set/.test(l)).map((l) => l.split(" {")[0]);

describe("an import from the manager", () => {
  test("a replace sets the new list into the store once, before any old note, window or thumbnail goes, and writes it", async () => {
    await onMgrImportNotes(
      request("r1", "replace", [textNote("a", { contentHTML: "new" }), textNote("e"), textNote("e", { contentHTML: "twice" }), textNote("h", { hidden: true })]),
    );
    expect(answers()).toEqual([{ to: "manager", requestId: "r1", added: ["a", "e", "h"], removed: ["a", "old"] }]);
    expect(ids()).toEqual(["a", "e", "h"]);
    expect(page.noteList.list[0].contentHTML).toBe("new");
    await vi.waitFor(() => expect(fake.created.map((c) => c.label).sort()).toEqual(["note-a", "note-e"]));
    await vi.waitFor(() => expect(touched()).toContain("invoke delete_thumb"));
    expect(touched()).toEqual([
      "store_set notes a,e,h",
      "invoke close_note_window",
      "invoke close_note_window",
      "invoke delete_thumb", // the id that did not come back only
    ]);
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["old"]);
    expect(fake.cmd("close_note_window").map((c) => c.args.noteId)).toEqual(["a", "old"]);
    await vi.waitFor(() => expect(fake.saves.map((s) => s.notes.map((n: NoteRecord) => n.id))).toEqual([["a", "e", "h"]]));
    await new Promise((r) => setTimeout(r, page.saveDebounceMs + 100));
    expect(fake.saves).toHaveLength(1);
    expect(touched().filter((l) => l.startsWith("store_set"))).toEqual(["store_set notes a,e,h"]);
  });

  test.each<["merge" | "replace"]>([["merge"], ["replace"]])(
    "%s: a list the store refuses leaves the notes, windows and thumbnails as they were",
    async (mode) => {
      vi.mocked(store_set).mockRejectedValueOnce("message is larger than 64 MiB");
      await onMgrImportNotes(request("r2", mode, [textNote("n1"), textNote("a", { contentHTML: "new" })]));
      await settle();
      expect(answers()).toEqual([{ to: "manager", requestId: "r2", error: "保存できません: message is larger than 64 MiB" }]);
      expect(ids()).toEqual(["a", "old"]);
      expect(page.noteList.list[0].contentHTML).toBe("");
      expect(fake.cmd("close_note_window")).toEqual([]);
      expect(fake.cmd("delete_thumb")).toEqual([]);
      expect(fake.created).toEqual([]);
      expect((fake.store.get("notes") as { id: string }[]).map((n) => n.id)).toEqual(["a", "old"]);
    },
  );

  test("a merge takes the new ids only, keeps every note and opens the new windows", async () => {
    await onMgrImportNotes(request("r3", "merge", [textNote("a", { contentHTML: "other" }), textNote("n1")]));
    expect(answers()).toEqual([{ to: "manager", requestId: "r3", added: ["n1"], removed: [] }]);
    expect(ids()).toEqual(["a", "old", "n1"]);
    expect(page.noteList.list[0].contentHTML).toBe("");
    expect(fake.created.map((c) => c.label)).toEqual(["note-n1"]);
    expect(fake.cmd("close_note_window")).toEqual([]);
  });

  test("a replace keeps the notes it was asked to keep: their windows and thumbnails stay", async () => {
    await onMgrImportNotes({ ...request("r6", "replace", [textNote("n1")]), keep: ["old", "gone"] });
    expect(answers()).toEqual([{ to: "manager", requestId: "r6", added: ["n1"], removed: ["a"] }]);
    expect(ids()).toEqual(["old", "n1"]);
    await vi.waitFor(() => expect(fake.cmd("close_note_window").map((c) => c.args.noteId)).toEqual(["a"]));
    await settle();
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["a"]);
  });

  test("a change made while the store takes the list is kept", async () => {
    let release!: () => void;
    vi.mocked(store_set).mockImplementationOnce(() => new Promise<void>((r) => (release = r)));
    const running = onMgrImportNotes(request("r4", "merge", [textNote("n1")]));
    await settle();
    page.applyNotePatch("a", { contentHTML: "typed meanwhile" });
    release();
    await running;
    expect(ids()).toEqual(["a", "old", "n1"]);
    expect(page.noteList.list[0].contentHTML).toBe("typed meanwhile");
  });

  test.each<[string, unknown]>([
    ["an unknown mode", { requestId: "r5", mode: "swap", notes: [] }],
    ["notes that are no list", { requestId: "r5", mode: "merge", notes: { a: 1 } }],
    ["an entry that is no record", { requestId: "r5", mode: "merge", notes: [textNote("n1"), 5] }],
    ["ids to keep that are no texts", { requestId: "r5", mode: "replace", notes: [], keep: [1] }],
  ])("%s is answered with a refusal and changes nothing", async (_name, payload) => {
    await onMgrImportNotes(payload as any);
    expect(answers()).toEqual([{ to: "manager", requestId: "r5", error: "読み取れない取り込み要求です" }]);
    expect(ids()).toEqual(["a", "old"]);
  });
});
