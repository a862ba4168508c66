import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { KEPT, fake, kept_events_handled, open_store, settle, store_save, store_set } from "../fake_platform";
import { EV } from "../../controller/shared/events";
import { freshPage, textNote, type Page } from "./reset";

let page: Page;

describe("note id", () => {
  beforeEach(async () => {
    page = await freshPage();
  });

  it("is a v4 UUID followed by the time in base 36", () => {
    const now = Date.UTC(2024, 4, 1);
    const id = page.newNoteId(now);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}[0-9a-z]{8}$/);
    expect(id).toHaveLength(44);
    expect(parseInt(id.slice(36), 36)).toBe(now);
  });

  it("uses base-36 random digits without a UUID source", () => {
    vi.stubGlobal("crypto", {});
    try {
      const id = page.newNoteId(1000);
      expect(id).toMatch(/^[0-9a-z]+rs$/);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("note store", () => {
  beforeEach(async () => {
    page = await freshPage("controller");
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("folds a burst into one write 300 ms after its last change, with the list set only then", async () => {
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    const start = Date.now();
    for (let i = 0; i < 3; i++) {
      page.patchAndSave("a", { contentHTML: "v" + i });
      await settle();
      await vi.advanceTimersByTimeAsync(100);
    }
    // Nothing set into the store at each change: the whole list is set once, on the timer.
    expect(store_set).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store_set).toHaveBeenCalledTimes(1);
    expect(fake.saves).toHaveLength(1);
    expect(fake.saves[0].at - start).toBe(200 + 300);
    expect(fake.saves[0].notes[0].contentHTML).toBe("v2");
  });

  it("steady changes reach the file at most 600 ms after they were made", async () => {
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    const start = Date.now();
    const made: number[] = [];
    // A key every 50 ms for 3 s: the quiet time never comes.
    for (let i = 0; i < 60; i++) {
      page.patchAndSave("a", { contentHTML: "v" + i });
      made.push(Date.now() - start);
      await vi.advanceTimersByTimeAsync(50);
    }
    await vi.advanceTimersByTimeAsync(1000);
    for (const [i, at] of made.entries()) {
      const save = fake.saves.find((s) => Number(s.notes[0].contentHTML.slice(1)) >= i);
      expect(save, `change ${i}`).toBeDefined();
      expect(save!.at - start - at).toBeLessThanOrEqual(600);
    }
    expect(fake.saves.length).toBeLessThanOrEqual(6);
    expect(fake.saves.at(-1)!.notes[0].contentHTML).toBe("v59");
  });

  it("before the program ends, a waiting change is set into the store, and no file is written", async () => {
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    page.patchAndSave("a", { contentHTML: "last" });
    await page.flushNotesForExit();
    expect((fake.store.get("notes") as any[])[0].contentHTML).toBe("last");
    expect(fake.saves).toHaveLength(0); // the native side writes every store at exit
    expect(page.isSavePending()).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.saves).toHaveLength(0);
  });

  it("applies the patches kept for it on the stored list; they go once a set list holds them, not before", async () => {
    fake.store.set("notes", [textNote("a"), textNote("b")]);
    await page.loadNotes();
    await page.listenKeptMessages();
    fake.fire(KEPT, { seq: 1, event: EV.noteContentUpdated, payload: { noteId: "a", patch: { contentHTML: "typed" } } });
    fake.fire(KEPT, { seq: 2, event: EV.noteGeometry, payload: { noteId: "b", x: 5, y: 6 } });
    expect(page.noteList.list.map((n) => [n.contentHTML, n.x])).toEqual([["typed", 10], ["", 5]]);
    // A change that comes while the list is being set is not in it: it stays kept.
    let setDone!: () => void;
    store_set.mockImplementationOnce(async (_s: unknown, key: string, value: unknown) => {
      fake.store.set(key, JSON.parse(JSON.stringify(value)));
      await new Promise<void>((resolve) => (setDone = resolve));
    });
    await vi.advanceTimersByTimeAsync(300);
    fake.fire(KEPT, { seq: 3, event: EV.noteContentUpdated, payload: { noteId: "a", patch: { contentHTML: "more" } } });
    expect(kept_events_handled).not.toHaveBeenCalled();
    setDone();
    await settle();
    expect(kept_events_handled).toHaveBeenLastCalledWith(2);
    expect((fake.store.get("notes") as any[]).map((n) => [n.contentHTML, n.x])).toEqual([["typed", 10], ["", 5]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(kept_events_handled).toHaveBeenLastCalledWith(3);
    expect((fake.store.get("notes") as any[])[0].contentHTML).toBe("more");
  });

  it("a reload 100 ms after a change writes it first and keeps it", async () => {
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    page.patchAndSave("a", { contentHTML: "new" });
    await vi.advanceTimersByTimeAsync(100);
    await page.loadNotes();
    expect(fake.saves).toHaveLength(1);
    expect(fake.saves[0].notes[0].contentHTML).toBe("new");
    expect(page.noteList.list[0].contentHTML).toBe("new");
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.saves).toHaveLength(1);
  });

  it("skips malformed entries with a warning, keeps them in the file and keeps unknown fields", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.store.set("notes", [textNote("a", { future: { deep: [1] } }), 7, { kind: "text" }, { id: 5 }, null, textNote("b")]);
    await page.loadNotes();
    expect(page.noteList.list.map((n) => n.id)).toEqual(["a", "b"]);
    expect(warn).toHaveBeenCalledTimes(4);
    page.patchAndSave("a", { contentHTML: "x" });
    await vi.advanceTimersByTimeAsync(300);
    const written = fake.file();
    expect(written[0]).toMatchObject({ id: "a", contentHTML: "x", future: { deep: [1] } });
    expect(written.slice(2)).toEqual([7, { kind: "text" }, { id: 5 }, null]);
  });

  it("checks media files at load: missing is set, existing files are opened to the page", async () => {
    fake.store.set("notes", [
      { ...textNote("i"), kind: "image", mediaPath: "/gone.png", missing: false },
      { ...textNote("v"), kind: "video", mediaPath: "/here.mp4", missing: true },
      textNote("t"),
    ]);
    fake.commandAnswers.set("path_exists", (a) => a.path === "/here.mp4");
    await page.loadNotes();
    expect(page.noteList.list.map((n) => n.missing)).toEqual([true, false, undefined]);
    expect(fake.cmd("allow_asset_path").map((c) => c.args.path)).toEqual(["/here.mp4"]);
  });

  it.each([
    [undefined, true],
    [false, true],
    [null, true],
    [0, true],
    ["", true],
    [true, false],
  ])("isFirstLaunch with first-launch-seen %j is %j", async (seen, first) => {
    if (seen !== undefined) fake.store.set("first-launch-seen", seen);
    expect(await page.isFirstLaunch()).toBe(first);
  });

  it("loadMode gives the stored record, with defaults for what it lacks or holds in another form", async () => {
    expect(await page.loadMode()).toEqual({ zOrder: "normal", transparent: false });
    const cases: [unknown, object][] = [
      [{ zOrder: "bottom", transparent: true }, { zOrder: "bottom", transparent: true }],
      [{ zOrder: "bottom" }, { zOrder: "bottom", transparent: false }],
      [{ zOrder: "Top", transparent: "yes" }, { zOrder: "normal", transparent: false }],
      [{ transparent: true, extra: 1 }, { zOrder: "normal", transparent: true, extra: 1 }],
      [null, { zOrder: "normal", transparent: false }],
      ["bottom", { zOrder: "normal", transparent: false }],
    ];
    for (const [stored, expected] of cases) {
      fake.store.set("mode", stored);
      expect(await page.loadMode()).toEqual(expected);
    }
  });

  it("a failing save tells the user once per failure streak, with the reason, and keeps trying", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    store_save.mockRejectedValueOnce("No space left on device").mockRejectedValueOnce("No space left on device");
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    page.patchAndSave("a", { contentHTML: "x" });
    await vi.advanceTimersByTimeAsync(300);
    expect(error).toHaveBeenCalledWith("notes save failed", "No space left on device");
    expect(fake.messages).toHaveLength(1);
    expect(fake.messages[0].message).toContain("notes.json");
    expect(fake.messages[0].message).toContain("No space left on device");
    expect(fake.messages[0].options.kind).toBe("error");
    // Tried again without a change: fails once more (no second message), then works.
    await vi.advanceTimersByTimeAsync(page.saveRetryMs);
    expect(fake.messages).toHaveLength(1);
    expect(fake.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(page.saveRetryMs);
    expect(fake.saves).toHaveLength(1);
    expect(fake.saves[0].notes[0].contentHTML).toBe("x");
    await vi.advanceTimersByTimeAsync(page.saveRetryMs * 3);
    expect(fake.saves).toHaveLength(1);
    // A new streak is told again.
    store_save.mockRejectedValueOnce("Read-only file system");
    page.patchAndSave("a", { contentHTML: "y" });
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.messages.map((m) => m.message.includes("Read-only file system"))).toEqual([false, true]);
  });

  it("opens the store asking that its note list be a list, and reading any other folder list as empty", async () => {
    await page.loadNotes();
    expect(open_store).toHaveBeenCalledWith("notes.json", { keyTypes: { notes: "array" }, keyDefaults: { folders: [] } });
  });

  it("a store file set aside is told once, naming the kept file, and the start is no first launch", async () => {
    const kept = "/home/u/.local/share/studio.kalvo.pinora/notes.json.corrupt-20260101T000000Z";
    open_store.mockResolvedValueOnce({ path: "notes.json", setAside: kept });
    await page.loadNotes();
    expect(await page.isFirstLaunch()).toBe(false);
    expect(fake.store.get("first-launch-seen")).toBe(true);
    expect(fake.messages).toHaveLength(1);
    expect(fake.messages[0].message).toBe(`notes.json を読み込めませんでした。元のファイルは ${kept} として保存してあります。`);
    expect(fake.messages[0].options.kind).toBe("warning");
    await page.loadNotes();
    expect(fake.messages).toHaveLength(1);
  });

  it("a set the store never got is told to the user and to the store, tried again, and a later one clears it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.store.set("notes", [textNote("a")]);
    await page.loadNotes();
    const refusal = new Error("message is larger than 64 MiB");
    store_set.mockRejectedValueOnce(refusal).mockRejectedValueOnce(refusal);
    page.patchAndSave("a", { contentHTML: "x".repeat(10) });
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.messages).toHaveLength(1);
    expect(fake.messages[0].message).toContain("message is larger than 64 MiB");
    expect(fake.refused).toEqual([{ key: "notes", why: "Error: message is larger than 64 MiB" }]);
    expect(fake.saves).toHaveLength(0);
    // The retry is refused as well (told once); the next one gets through.
    await vi.advanceTimersByTimeAsync(page.saveRetryMs);
    expect(fake.refused).toHaveLength(2);
    expect(fake.messages).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(page.saveRetryMs);
    expect(fake.saves).toHaveLength(1);
    expect(fake.file()[0].contentHTML).toBe("x".repeat(10));
  });

  it("a set refused at exit is told to the store, whose exit save then fails", async () => {
    fake.store.set("notes", [textNote("a")]);
    await page.mountController();
    page.patchAndSave("a", { contentHTML: "last" });
    store_set.mockRejectedValueOnce(new Error("message is larger than 64 MiB"));
    await fake.exit();
    expect(fake.refused.map((r) => r.key)).toEqual(["notes"]);
  });

  it("every failed store write of every window reaches the user: mode, folders, first launch", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const writes: [string, () => Promise<void>][] = [
      ["controller", () => page.saveMode({ zOrder: "top", transparent: false })],
      ["manager", async () => (await import("../../manager/manager_store.svelte")).saveFolderList()],
      ["manager", async () => (await import("../../manager/manager_store.svelte")).markFirstLaunchSeen()],
    ];
    for (const [label, write] of writes) {
      page = await freshPage(label);
      vi.useFakeTimers();
      store_save.mockRejectedValueOnce("Read-only file system");
      await expect(write()).rejects.toBe("Read-only file system");
      expect(fake.messages.map((m) => m.message.includes("Read-only file system"))).toEqual([true]);
    }
  });
});
