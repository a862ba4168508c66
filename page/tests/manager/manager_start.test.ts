import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, settle, store_get } from "../fake_platform";
import { freshManager, RealBroadcastChannel, textNote, type ManagerPage } from "./reset";
import { EV } from "../../controller/shared/events";

let page: ManagerPage;

function hooks() {
  return { openUrlForm: vi.fn(), forget: vi.fn(), fileDrop: vi.fn() };
}

function listening(event: string): boolean {
  return fake.listeners.some((l) => l.event === event);
}

beforeEach(async () => {
  page = await freshManager();
});
afterEach(() => vi.unstubAllGlobals());

describe("start", () => {
  test("listens to the controller's additions and removals before it loads, and applies them after", async () => {
    fake.store.set("notes", [textNote("a"), textNote("b")]);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const storeGet = fake.store.get.bind(fake.store);
    vi.mocked(store_get).mockImplementationOnce(async (_s, key) => {
      await gate;
      return JSON.parse(JSON.stringify(storeGet(key) ?? null));
    });
    const h = hooks();
    const stop = page.startManager(h);
    for (let i = 0; i < 20 && !listening(EV.storeNoteRemoved); i++) await settle();
    expect(listening(EV.storeNoteAdded)).toBe(true);
    // While the load runs: one note added elsewhere, one removed.
    fake.fire(EV.storeNoteAdded, { note: textNote("c") });
    fake.fire(EV.storeNoteRemoved, { id: "a" });
    fake.fire(EV.storeNoteAdded, { note: textNote("b") });
    release();
    for (let i = 0; i < 20 && !listening("window:file-drop"); i++) await settle();
    expect(listening("window:file-drop")).toBe(true);
    expect(page.noteList.list.map((n) => n.id)).toEqual(["b", "c"]);
    expect(h.forget).toHaveBeenCalledWith("a");
    stop();
    expect(fake.listeners).toEqual([]);
  });

  test("takes the controller's list, shows it before the media files are checked, and applies what arrived meanwhile", async () => {
    vi.stubGlobal("BroadcastChannel", RealBroadcastChannel);
    const { answerNoteListRequests } = await import("../../controller/shared/note_list_handover");
    let filesChecked!: () => void;
    const checked = new Promise<void>((r) => (filesChecked = r));
    fake.commandAnswers.set("path_exists", async () => {
      await checked;
      return false;
    });
    const image = { ...textNote("i"), kind: "image", mediaPath: "/gone.png", updatedAt: 5 };
    const h = hooks();
    const stop = page.startManager(h);
    for (let i = 0; i < 20 && !listening(EV.notesContentUpdated); i++) await settle();
    // The controller's list changes while the manager starts; the events come first.
    fake.fire(EV.noteContentUpdated, { noteId: "a", patch: { tags: ["x"] } });
    fake.fire(EV.noteContentSpliced, { noteId: "a", splice: { at: 0, remove: 0, insert: "<div>a</div>", base: 0 } });
    fake.fire(EV.storeNoteRemoved, { id: "b" });
    const stopAnswering = answerNoteListRequests(() => [textNote("a"), textNote("b"), image]);
    await vi.waitUntil(() => page.noteList.list.length === 2);
    expect(page.noteList.list.map((n) => n.id)).toEqual(["a", "i"]);
    expect(page.noteList.list[0].tags).toEqual(["x"]);
    expect(page.noteList.list[0].contentHTML).toBe("<div>a</div>");
    expect(page.noteList.list[1].missing).toBeUndefined();
    expect(store_get).not.toHaveBeenCalledWith(expect.anything(), "notes");
    filesChecked();
    await vi.waitUntil(() => page.noteList.list[1].missing === true);
    expect(page.noteList.list[1].updatedAt).toBe(5);
    stopAnswering();
    stop();
  });

  test("tells the controller it listens once the URL row's request can reach it", async () => {
    const h = hooks();
    page.startManager(h);
    for (let i = 0; i < 20 && !listening("window:file-drop"); i++) await settle();
    const first = fake.emitted.findIndex((e) => e.event === EV.managerListening);
    expect(first).toBeGreaterThanOrEqual(0);
    fake.fire(EV.openUrlForm, null);
    expect(h.openUrlForm).toHaveBeenCalledTimes(1);
  });

  test("a close during the start leaves no listener behind", async () => {
    const stop = page.startManager(hooks());
    await settle(2);
    stop();
    await settle(60);
    expect(fake.listeners).toEqual([]);
  });
});
