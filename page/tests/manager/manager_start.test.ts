import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, settle, store_get } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";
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
