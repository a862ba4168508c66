import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../platform", async () => (await import("./fake_manager_platform")).managerPlatform);
import { fake, settle } from "../tests/controller/fake_platform";
import { freshPage, textNote } from "../tests/controller/reset";
import { EV } from "../controller/shared/events";
import { noteList } from "../controller/shared/note_store.svelte";
import { startManager } from "./manager_start";

function hooks() {
  return { openUrlForm: vi.fn(), forget: vi.fn(), fileDrop: vi.fn() };
}

function listening(event: string): boolean {
  return fake.listeners.some((l) => l.event === event);
}

beforeEach(() => {
  freshPage("manager");
});

describe("start", () => {
  test("listens to the controller's additions and removals before it loads, and applies them after", async () => {
    fake.store.set("notes", [textNote("a"), textNote("b")]);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const storeGet = fake.store.get.bind(fake.store);
    const { platform } = await import("../tests/controller/fake_platform");
    vi.mocked(platform.store_get).mockImplementationOnce(async (_s, key) => {
      await gate;
      return JSON.parse(JSON.stringify(storeGet(key) ?? null));
    });
    const h = hooks();
    const stop = startManager(h);
    for (let i = 0; i < 20 && !listening(EV.storeNoteRemoved); i++) await settle();
    expect(listening(EV.storeNoteAdded)).toBe(true);
    // While the load runs: one note added elsewhere, one removed.
    fake.fire(EV.storeNoteAdded, { note: textNote("c") });
    fake.fire(EV.storeNoteRemoved, { id: "a" });
    fake.fire(EV.storeNoteAdded, { note: textNote("b") });
    release();
    for (let i = 0; i < 20 && !listening("window:file-drop"); i++) await settle();
    expect(listening("window:file-drop")).toBe(true);
    expect(noteList.list.map((n) => n.id)).toEqual(["b", "c"]);
    expect(h.forget).toHaveBeenCalledWith("a");
    stop();
    expect(fake.listeners).toEqual([]);
  });

  test("tells the controller it listens once the URL row's request can reach it", async () => {
    const h = hooks();
    startManager(h);
    for (let i = 0; i < 20 && !listening("window:file-drop"); i++) await settle();
    const first = fake.emitted.findIndex((e) => e.event === EV.managerListening);
    expect(first).toBeGreaterThanOrEqual(0);
    fake.fire(EV.openUrlForm, null);
    expect(h.openUrlForm).toHaveBeenCalledTimes(1);
  });

  test("a close during the start leaves no listener behind", async () => {
    const stop = startManager(hooks());
    await settle(2);
    stop();
    await settle(60);
    expect(fake.listeners).toEqual([]);
  });
});
