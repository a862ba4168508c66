import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { create_web_window, fake, listen_event, settle, store_save } from "../fake_platform";
import { freshPage, textNote, type Page } from "./reset";
import { randomCenter } from "../../controller/shared/placement";
import { requestNoteList } from "../../controller/shared/note_list_handover";
import { takeNoteRecords } from "../../controller/shared/note_record_channel";

let page: Page;

async function controllerWith(...notes: object[]) {
  page = await freshPage("controller");
  fake.store.set("notes", notes);
  await page.loadNotes();
}

function screenOf(w: number | undefined, h: number | undefined) {
  vi.stubGlobal("screen", w === undefined ? undefined : { availWidth: w, availHeight: h });
}

describe("randomCenter", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    // screen, random draws, size, position
    [[1920, 1040], [0, 0], [280, 200], { x: 760, y: 360 }],
    [[1920, 1040], [0.99999, 0.99999], [280, 200], { x: 880, y: 480 }],
    [[200, 100], [0.5, 0.5], [480, 270], { x: 20, y: 20 }],
    [[undefined, undefined], [0.5, 0.5], [280, 200], { x: 500, y: 300 }],
    [[1001, 801], [0.5, 0.5], [0, 0], { x: 501, y: 401 }], // 500.5 goes up
    [[0, 0], [0.5, 0.5], [280, 200], { x: 20, y: 20 }],
  ])("screen %j, draws %j, note %j", ([sw, sh], draws, [w, h], expected) => {
    screenOf(sw, sh);
    const random = vi.fn().mockReturnValueOnce(draws[0]).mockReturnValueOnce(draws[1]);
    expect(randomCenter(w, h, random)).toEqual(expected);
  });
});

describe("note windows", () => {
  beforeEach(async () => {
    page = await freshPage("controller");
  });

  it.each([
    [{}, "normal", { height: 200, alwaysOnTop: false }],
    [{ collapsed: true }, "normal", { height: 32, alwaysOnTop: false }],
    [{ alwaysOnTop: true }, "bottom", { height: 200, alwaysOnTop: true }],
    [{ alwaysOnTop: "yes" }, "normal", { height: 200, alwaysOnTop: false }],
    [{}, "top", { height: 200, alwaysOnTop: true }],
  ])("note %j under %s", (extra, order, expected) => {
    page.modeState.zOrder = order as any;
    const options = page.noteWindowOptions(textNote("a b/c", extra) as any);
    expect(options).toEqual({
      url: "/?noteId=a%20b%2Fc",
      x: 10,
      y: 20,
      width: 280,
      decorations: false,
      transparent: true,
      shadow: true,
      resizable: true,
      minWidth: 120,
      minHeight: 32,
      skipTaskbar: true,
      dragDropEnabled: true,
      focus: false,
      visible: false,
      backgroundColor: [0, 0, 0, 0],
      title: "Pinora",
      ...expected,
    });
  });

  it("applies the global order and click-through to all note windows once a window exists", async () => {
    await controllerWith(textNote("p", { alwaysOnTop: true }), textNote("q"));
    fake.windows.add("note-p");
    Object.assign(page.modeState, { zOrder: "bottom", transparent: true });
    await page.openNoteWindow(page.noteList.list[1]);
    await settle();
    expect(fake.commands.map((c) => [c.name, c.args])).toEqual([
      ["set_z_order_all_notes", { order: "bottom" }],
      ["set_ignore_cursor_all_notes", { ignore: true }],
    ]);
    expect(fake.windowCalls).toEqual([{ op: "set_window_always_on_top", label: "note-p", arg: true }]);
    // an existing window is returned unchanged
    await page.openNoteWindow(page.noteList.list[1]);
    expect(fake.created).toHaveLength(1);
  });

  it("asks for the windows of the notes with the least text first", async () => {
    const text = (n: number) => "<div>" + "x".repeat(n) + "</div>";
    await controllerWith(
      textNote("big", { contentHTML: text(5000) }),
      textNote("small", { contentHTML: text(5) }),
      { id: "picture", kind: "image", x: 0, y: 0, w: 100, h: 100, z: 1, createdAt: 1, updatedAt: 1 },
      textNote("middle", { contentHTML: text(500) }),
    );
    await page.openNoteWindows(page.noteList.list);
    expect(fake.created.map((c) => c.label)).toEqual(["note-picture", "note-small", "note-middle", "note-big"]);
  });

  it("asks for a big note's window once the other notes' windows show their records, or after a while", async () => {
    const big = "<div>" + "x".repeat(page.bigNoteChars) + "</div>";
    await controllerWith(textNote("big", { contentHTML: big }), textNote("a"), textNote("b"));
    const opened = page.openNoteWindows(page.noteList.list);
    await settle();
    expect(fake.created.map((c) => c.label)).toEqual(["note-a", "note-b"]);
    // A record sent is not yet a record shown.
    await page.onHydrateRequest({ noteId: "a" });
    await page.onHydrateRequest({ noteId: "b" });
    await page.onNoteShown({ noteId: "a" });
    await settle();
    expect(fake.created).toHaveLength(2);
    await page.onNoteShown({ noteId: "b" });
    await opened;
    expect(fake.created.map((c) => c.label)).toEqual(["note-a", "note-b", "note-big"]);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await controllerWith(textNote("big", { contentHTML: big }), textNote("a"));
      const late = page.openNoteWindows(page.noteList.list);
      await vi.advanceTimersByTimeAsync(page.shownWaitMs);
      await late;
      expect(fake.created.map((c) => c.label)).toEqual(["note-a", "note-big"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks for the first windows alone, and for all the others once those show, or after a while", async () => {
    const notes = Array.from({ length: page.windowsAtOnce + 2 }, (_, i) => textNote("n" + i));
    const first = notes.slice(0, page.windowsAtOnce).map((n) => "note-" + n.id);
    await controllerWith(...notes);
    const opened = page.openNoteWindows(page.noteList.list);
    await settle();
    expect(fake.created.map((c) => c.label)).toEqual(first);
    for (const note of notes.slice(0, page.windowsAtOnce)) await page.onNoteShown({ noteId: note.id });
    await opened;
    expect(fake.created.map((c) => c.label)).toEqual(notes.map((n) => "note-" + n.id));

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await controllerWith(...notes);
      const late = page.openNoteWindows(page.noteList.list);
      await vi.advanceTimersByTimeAsync(page.shownWaitMs - 1);
      expect(fake.created.map((c) => c.label)).toEqual(first);
      await vi.advanceTimersByTimeAsync(1);
      await late;
      expect(fake.created).toHaveLength(notes.length);
    } finally {
      vi.useRealTimers();
    }
  });

  it("under the normal order without click-through the new window gets no command", async () => {
    await controllerWith(textNote("q"));
    await page.openNoteWindow(page.noteList.list[0]);
    await settle();
    expect(fake.commands).toEqual([]);
  });
});

describe("hydrate answers", () => {
  // The record goes over the note's own channel (note_record_channel.ts): logged in its place
  // among the events.
  const logRecords = () =>
    vi.spyOn(BroadcastChannel.prototype, "postMessage").mockImplementation(function (this: BroadcastChannel, record: unknown) {
      fake.emitted.push({ to: this.name, event: "record", payload: record });
    });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["normal", false, { alwaysOnBottom: true, clickThrough: true }, ["record", "pn:apply-z-order", "pn:apply-click-through"]],
    ["bottom", false, { alwaysOnBottom: true }, ["record"]],
    ["top", false, { alwaysOnBottom: true }, ["record"]],
    // Under global click-through the window is dimmed from its first frame.
    ["normal", true, { clickThrough: true }, ["pn:transparent-changed", "record"]],
    ["bottom", true, { alwaysOnBottom: true }, ["pn:transparent-changed", "record"]],
    ["normal", false, {}, ["record"]],
  ])("order %s, click-through %s, note %j", async (order, transparent, extra, events) => {
    await controllerWith(textNote("a", extra));
    logRecords();
    fake.windows.add("note-a");
    Object.assign(page.modeState, { zOrder: order, transparent });
    await page.onHydrateRequest({ noteId: "a" });
    expect(fake.emitted.map((e) => [e.to, e.event])).toEqual(events.map((e) => [e === "record" ? "pn-note-record:a" : "note-a", e]));
    const payloads = { record: textNote("a", extra), "pn:apply-z-order": { noteId: "a", order: "bottom" } };
    expect(fake.emitted.map((e) => e.payload)).toEqual(
      events.map((e) => payloads[e as keyof typeof payloads] ?? (e === "pn:transparent-changed" ? { on: true } : { noteId: "a", on: true })),
    );
  });

  it("an id the list does not hold gets no answer", async () => {
    await controllerWith(textNote("a"));
    logRecords();
    await page.onHydrateRequest({ noteId: "b" });
    expect(fake.emitted).toEqual([]);
  });
});

describe("global mode", () => {
  beforeEach(async () => {
    page = await freshPage("controller");
  });

  it("the start applies the stored order and switches click-through off", async () => {
    fake.store.set("mode", { zOrder: "bottom", transparent: true });
    await page.applyStartupMode();
    expect(page.modeState).toEqual({ zOrder: "bottom", transparent: false });
    expect(fake.store.get("mode")).toEqual({ zOrder: "bottom", transparent: false });
    expect(fake.cmd("update_tray_menu_label").map((c) => c.args)).toEqual([
      { itemId: "toggle_edit", label: "クリックスルー: OFF" },
    ]);
    expect(fake.emitted).toEqual([{ to: "*", event: "pn:transparent-changed", payload: { on: false } }]);
  });

  it.each([
    ["holds the mode the start applies", { zOrder: "top", transparent: false }, 0],
    ["holds click-through on", { zOrder: "top", transparent: true }, 1],
    ["holds no mode", undefined, 1],
    ["holds a mode with another field", { zOrder: "top", transparent: false, extra: 1 }, 1],
  ])("the start writes the store file only when it %s", async (_, stored, writes) => {
    if (stored) fake.store.set("mode", stored);
    else fake.store.delete("mode");
    await page.applyStartupMode();
    await settle();
    expect(store_save).toHaveBeenCalledTimes(writes);
    // A change later is written as ever.
    await page.setGlobalClickThrough(true);
    expect(store_save).toHaveBeenCalledTimes(writes + 1);
  });

  it("a refused order stores nothing and pins nothing", async () => {
    fake.commandAnswers.set("set_z_order_all_notes", () => {
      throw "invalid args `order`";
    });
    await expect(page.setGlobalZOrder("sideways" as any)).rejects.toBe("invalid args `order`");
    expect(fake.store.has("mode")).toBe(false);
    expect(page.modeState.zOrder).toBe("sideways");
  });

  it("a non-top order pins the pinned notes that have windows again, with a warning per failure", async () => {
    await controllerWith(textNote("a", { alwaysOnTop: true }), textNote("h", { alwaysOnTop: true, hidden: true }), textNote("c"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.windows.add("note-a").add("note-c");
    await page.setGlobalZOrder("bottom");
    expect(fake.windowCalls).toEqual([{ op: "set_window_always_on_top", label: "note-a", arg: true }]);
    await page.setGlobalZOrder("top");
    expect(fake.windowCalls).toHaveLength(1);
    expect(warn).not.toHaveBeenCalled();
  });

  it("the hotkey toggles on Pressed only, once per press however long the key is held", async () => {
    const at = [0, 40, 80, 700, 730]; // a press held with auto-repeats
    for (const t of at) page.onHotkeyEvent({ shortcut: "x", state: "Pressed" }, t);
    page.onHotkeyEvent({ shortcut: "x", state: "Released" }, 760);
    await settle();
    expect(fake.cmd("set_ignore_cursor_all_notes").map((c) => c.args.ignore)).toEqual([true]);
    page.onHotkeyEvent({ shortcut: "x", state: "Pressed" }, 900);
    page.onHotkeyEvent({ shortcut: "x", state: "Released" }, 950);
    await settle();
    expect(fake.cmd("set_ignore_cursor_all_notes").map((c) => c.args.ignore)).toEqual([true, false]);
    expect(fake.cmd("update_tray_menu_label").map((c) => c.args.label)).toEqual(["クリックスルー: ON", "クリックスルー: OFF"]);
  });
});

describe("controller start and requests", () => {
  it("loads, applies the mode, opens the manager on a first launch, listens, then opens the windows", async () => {
    page = await freshPage("controller");
    fake.store.set("notes", [textNote("a"), textNote("h", { hidden: true })]);
    const order: string[] = [];
    listen_event.mockImplementation(async (event: string, handler: any) => {
      order.push("listen " + event);
      fake.listeners.push({ event, handler });
      return () => {};
    });
    create_web_window.mockImplementation(async (label: string, options: any) => {
      order.push("create " + label);
      fake.created.push({ label, options });
      fake.windows.add(label);
      return { label };
    });
    await page.mountController(() => order.push("listening"));
    expect(order).toEqual([
      // Right after the load: patches kept from a controller before this one apply on top.
      "listen app:kept",
      "create manager",
      ...page.controllerEventNames.map((e) => "listen " + e),
      "listening",
      "create note-a",
    ]);
    expect(page.controllerEventNames[0]).toBe("tray-menu");
    expect(fake.created[0].options).toMatchObject({ url: "/?role=manager", width: 960, height: 640, minWidth: 640, minHeight: 400, title: "Pinora マネージャー" });
    expect(fake.hotkeys.has("CommandOrControl+Shift+Space")).toBe(true);
    expect(fake.store.get("mode")).toEqual({ zOrder: "normal", transparent: false });
    // The manager it opened takes the list from here.
    const handed = await requestNoteList(5000);
    page.teardownController();
    expect(handed?.map((n) => (n as { id: string }).id)).toEqual(["a", "h"]);
  });

  it("a controller that starts beside note windows already there sends each its record once it listens", async () => {
    page = await freshPage("controller");
    fake.store.set("notes", [textNote("a"), textNote("b", { hidden: true }), { first: "not a note" }]);
    fake.store.set("first-launch-seen", true);
    for (const label of ["controller", "note-a", "note-b", "note-gone"]) fake.windows.add(label);
    const records: unknown[] = [];
    const stops = ["a", "b", "gone"].map((id) => takeNoteRecords(id, (r) => records.push(r)));
    await page.mountController();
    page.teardownController();
    await vi.waitFor(() => expect(records).toHaveLength(2));
    for (const stop of stops) stop();
    expect(records.map((r) => (r as { id: string }).id).sort()).toEqual(["a", "b"]);
    expect(fake.created).toEqual([]);
  });

  it("tray new_text adds a text note and opens its window", async () => {
    await controllerWith();
    await page.onTrayMenu("new_text");
    await page.onTrayMenu("no_such_item");
    expect(page.noteList.list).toHaveLength(1);
    const note = page.noteList.list[0];
    expect(note).toMatchObject({ kind: "text", w: 280, h: 200, z: 1, bgColor: "rgba(255, 250, 220, 0.96)", contentHTML: "" });
    expect(note.createdAt).toBe(note.updatedAt);
    expect(fake.created.map((c) => c.label)).toEqual(["note-" + note.id]);
  });

  it("hide_all then show_all keeps every note and gives the windowless ones a window", async () => {
    await controllerWith(textNote("a"), textNote("h", { hidden: true }));
    fake.windows.add("note-a");
    await page.onTrayMenu("hide_all");
    expect(page.noteList.list.map((n) => n.hidden)).toEqual([true, true]);
    await page.onTrayMenu("show_all");
    expect(page.noteList.list.map((n) => n.hidden)).toEqual([false, false]);
    expect(fake.cmd("set_all_notes_visibility").map((c) => c.args.visible)).toEqual([false, true]);
    expect(fake.created.map((c) => c.label)).toEqual(["note-h"]);
  });

  it("geometry reports patch only the numbers", async () => {
    await controllerWith(textNote("a"));
    await page.onNoteGeometry({ noteId: "a", x: "5" as any, y: 7 });
    await page.onNoteGeometry({ noteId: "a" });
    expect(page.noteList.list[0]).toMatchObject({ x: 10, y: 7 });
    expect(fake.emitted.map((e) => e.payload)).toEqual([{ noteId: "a", patch: { y: 7 } }]);
  });

  it("focusing a hidden note clears its flag, then restores, shows and focuses its window", async () => {
    await controllerWith(textNote("a", { hidden: true }));
    fake.windows.add("note-a");
    await page.onMgrFocusNote({ noteId: "a" });
    expect(page.noteList.list[0].hidden).toBe(false);
    expect(fake.windowCalls.map((c) => c.op)).toEqual(["unminimize_window", "show_window", "focus_window"]);
  });
});
