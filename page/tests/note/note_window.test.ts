import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { emit_to_all, emit_to_window, fake, invoke_command, listen_event, resetFake, set_window_size, settle, window_scale_factor } from "../fake_platform";

vi.mock("../../platform", () => import("../fake_platform"));
// The record's channel, held here: the test hands the page its record when it says so.
const channel = vi.hoisted(() => ({ take: null as ((record: unknown) => void) | null }));
vi.mock("../../controller/shared/note_record_channel", () => ({
  takeNoteRecords: (noteId: string, take: (record: unknown) => void) => {
    expect(noteId).toBe("n1");
    channel.take = take;
    return () => (channel.take = null);
  },
}));

import { EV } from "../../controller/shared/events";
import { noteList } from "../../controller/shared/note_list.svelte";
import type { NoteRecord } from "../../controller/shared/note_types";
import { aspectLockTries, startNoteWindow } from "../../note/note_window";

const record = (over: Partial<NoteRecord> = {}): NoteRecord =>
  ({ id: "n1", kind: "text", x: 10, y: 20, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, ...over }) as NoteRecord;

let stop: (() => void) | null = null;
const dimmed = vi.fn();

/** Starts the page and lets its start-up run up to the point where it listens to everything. */
async function start(): Promise<void> {
  stop = startNoteWindow("n1", { setDimmed: dimmed });
  for (let i = 0; i < 20 && !fake.listening("window:file-drop"); i++) await settle();
  expect(fake.listening("window:file-drop")).toBe(true);
}

/** The record requests sent so far: each to the controller alone. */
function hydrateRequests(): number {
  expect(emit_to_all.mock.calls.filter(([e]) => e === EV.hydrateRequest)).toEqual([]);
  return emit_to_window.mock.calls.filter(([to, e]) => to === "controller" && e === EV.hydrateRequest).length;
}

/** The controller's answer over the note's channel. */
function giveRecord(note: unknown): void {
  channel.take?.(note);
}

function geometryReports(): unknown[] {
  return emit_to_all.mock.calls.filter(([e]) => e === EV.noteGeometry).map(([, p]) => p);
}

beforeEach(() => {
  resetFake("note-n1");
  dimmed.mockReset();
  fake.windows.add("controller");
  noteList.list = [];
});
afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

test("the dimming and the window's own stacking and click-through, sent with the record, hold before it is shown", async () => {
  // The controller answers the request with the dimming, the record, the bottom layer and click-through.
  dimmed.mockImplementation((on: boolean) => fake.log.push(`dimmed ${on}`));
  emit_to_window.mockImplementation(async (label: string, event: string) => {
    fake.log.push(`emit_to ${label} ${event}`);
    if (label !== "controller" || event !== EV.hydrateRequest) return;
    fake.fire(EV.transparentChanged, { on: true });
    giveRecord(record({ alwaysOnBottom: true, clickThrough: true }));
    fake.fire(EV.applyZOrder, { noteId: "n1", order: "bottom" });
    fake.fire(EV.applyClickThrough, { noteId: "n1", on: true });
  });
  invoke_command.mockImplementation(async (name: string, args?: unknown) => {
    await settle(); // the native answer comes later
    fake.log.push(`invoke ${name} ${JSON.stringify(args)}`);
    return null;
  });
  await start();
  await vi.waitFor(() => expect(fake.log).toContain("show_window"));

  expect(fake.log.slice(0, 7)).toEqual([
    `listen ${EV.transparentChanged}`,
    `listen ${EV.applyZOrder}`,
    `listen ${EV.applyClickThrough}`,
    `listen ${EV.noteContentUpdated}`,
    `listen ${EV.notesContentUpdated}`,
    `emit_to controller ${EV.hydrateRequest}`,
    "dimmed true",
  ]);
  const show = fake.log.indexOf("show_window");
  expect(fake.log.indexOf('invoke set_window_z_order {"order":"bottom"}')).toBeLessThan(show);
  expect(fake.log.indexOf('invoke set_ignore_cursor_events {"ignore":true}')).toBeLessThan(show);
  expect(fake.log.indexOf("listen window:file-drop")).toBeLessThan(show);
  expect(noteList.list).toEqual([record({ alwaysOnBottom: true, clickThrough: true })]);
});

test("each group of listeners is asked for at once, and the record only once the first group listens", async () => {
  // The native side answers a listen only when the test says so.
  const answers: (() => void)[] = [];
  const real = listen_event.getMockImplementation()!;
  listen_event.mockImplementation((event, handler) => {
    const listening = real(event, handler);
    return new Promise((resolve) => answers.push(() => resolve(listening)));
  });
  stop = startNoteWindow("n1", { setDimmed: dimmed });
  await settle();
  // The record's channel is open from the start.
  expect(channel.take).not.toBeNull();
  expect(fake.log).toEqual([
    `listen ${EV.transparentChanged}`,
    `listen ${EV.applyZOrder}`,
    `listen ${EV.applyClickThrough}`,
    `listen ${EV.noteContentUpdated}`,
    `listen ${EV.notesContentUpdated}`,
  ]);
  for (const answer of answers.slice(0, 4)) answer();
  await settle();
  expect(hydrateRequests()).toBe(0);
  answers[4]();
  await settle();
  expect(hydrateRequests()).toBe(1);
  // The rest, all asked for before any of them is answered.
  expect(answers).toHaveLength(10);
  for (const answer of answers.slice(5)) answer();
  await vi.waitFor(() => expect(fake.log).toContain("show_window"));
});

test("changes made to the note while its record is on its way are made in it once it comes, in their order", async () => {
  // Another window changes the note after the controller read the record it sends.
  emit_to_window.mockImplementation(async (label: string, event: string) => {
    if (label !== "controller" || event !== EV.hydrateRequest) return;
    fake.fire(EV.noteContentUpdated, { noteId: "n1", patch: { bgColor: "#ff0000" } });
    fake.fire(EV.notesContentUpdated, { noteIds: ["n1", "n2"], patch: { folder: "f", bgColor: "#00ff00" } });
    fake.fire(EV.noteContentUpdated, { noteId: "n2", patch: { bgColor: "#0000ff" } });
  });
  await start();
  expect(noteList.list).toEqual([]);
  giveRecord(record({ contentHTML: "old" }));
  await settle();
  expect(noteList.list).toEqual([expect.objectContaining({ contentHTML: "old", bgColor: "#00ff00", folder: "f" })]);
  // Once the record is in, a change is made at once.
  fake.fire(EV.noteContentUpdated, { noteId: "n1", patch: { folder: null } });
  expect(noteList.list[0]).not.toHaveProperty("folder");
});

test("the record is asked for once, however long the answer takes", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  await start();
  expect(hydrateRequests()).toBe(1);
  // A big record is long on its way: asking again would only send it once more.
  await vi.advanceTimersByTimeAsync(10_000);
  expect(hydrateRequests()).toBe(1);
  giveRecord(record({ contentHTML: "back" }));
  await settle();
  expect(noteList.list).toEqual([record({ contentHTML: "back" })]);
});

test("the controller is told that the note shows once the window is shown and its record came", async () => {
  const told = () => emit_to_window.mock.calls.filter(([to, e, p]) => to === "controller" && e === EV.noteShown && (p as { noteId: string }).noteId === "n1").length;
  await start();
  await vi.waitFor(() => expect(fake.log).toContain("show_window"));
  await settle();
  expect(told()).toBe(0);
  giveRecord(record());
  await vi.waitFor(() => expect(told()).toBe(1));
});

test("a window whose page never gets an animation frame is shown all the same", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  // A hidden web view: frames are asked for and never come.
  vi.stubGlobal("requestAnimationFrame", vi.fn(() => 1));
  await start();
  await vi.advanceTimersByTimeAsync(49);
  expect(fake.log).not.toContain("show_window");
  await vi.advanceTimersByTimeAsync(1);
  expect(fake.log).toContain("show_window");
  expect(noteList.list).toEqual([]); // no record arrived: shown empty
});

test("moves and resizes are reported in logical pixels at a scale factor of 2", async () => {
  fake.scale = 2;
  await start();
  fake.fire("window:moved", { x: 600, y: 302 });
  fake.fire("window:resized", { width: 800, height: 400 });
  await settle();
  expect(geometryReports()).toEqual([
    { noteId: "n1", x: 300, y: 151 },
    { noteId: "n1", w: 400, h: 200 },
  ]);
});

test("an image note's height follows its aspect ratio 180 ms after the last resize", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  fake.scale = 2;
  await start();
  giveRecord(record({ kind: "image", aspectRatio: 2 }));

  fake.fire("window:resized", { width: 800, height: 404 }); // 400 by 202: close enough
  await vi.advanceTimersByTimeAsync(200);
  expect(set_window_size).not.toHaveBeenCalled();

  fake.fire("window:resized", { width: 700, height: 500 });
  await vi.advanceTimersByTimeAsync(100);
  fake.fire("window:resized", { width: 800, height: 406 }); // 400 by 203, the last of the drag
  await vi.advanceTimersByTimeAsync(179);
  expect(set_window_size).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  expect(set_window_size).toHaveBeenCalledTimes(1);
  expect(set_window_size).toHaveBeenLastCalledWith({ label: "note-n1" }, 400, 200);

  fake.fire("window:resized", { width: 800, height: 400 }); // the lock's own resize
  await vi.advanceTimersByTimeAsync(200);
  expect(geometryReports()).toEqual([
    { noteId: "n1", w: 400, h: 202 },
    { noteId: "n1", w: 350, h: 250 },
    { noteId: "n1", w: 400, h: 203 },
    { noteId: "n1", w: 400, h: 200 },
  ]);
});

test("a lock that the window manager overrode (the drag went on) does not swallow the next size", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  await start();
  giveRecord(record({ kind: "image", aspectRatio: 2 }));
  fake.fire("window:resized", { width: 360, height: 150 });
  await vi.advanceTimersByTimeAsync(200);
  expect(set_window_size).toHaveBeenLastCalledWith({ label: "note-n1" }, 360, 180);
  fake.fire("window:resized", { width: 400, height: 150 }); // the user's, not the lock's
  await vi.advanceTimersByTimeAsync(200);
  expect(set_window_size).toHaveBeenLastCalledWith({ label: "note-n1" }, 400, 200);
  expect(geometryReports().at(-1)).toEqual({ noteId: "n1", w: 400, h: 200 });
});

test.each([
  ["once", 1, [150, 180]],
  ["every time", Infinity, [150]],
])("a locked size the window manager drops %s is asked for again, and only a size taken is recorded", async (_name, drops, heights) => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  let dropped = 0;
  // Dropped without a word: the window keeps the size it shows.
  fake.windowTakes = (width, height) => (dropped++ < drops ? { width: 360, height: 150 } : { width, height });
  await start();
  giveRecord(record({ kind: "image", aspectRatio: 2 }));
  fake.fire("window:resized", { width: 360, height: 150 });
  await vi.advanceTimersByTimeAsync(1000);
  expect(set_window_size).toHaveBeenCalledTimes(Math.min(drops + 1, aspectLockTries));
  expect(set_window_size).toHaveBeenLastCalledWith({ label: "note-n1" }, 360, 180);
  expect(geometryReports()).toEqual(heights.map((h) => ({ noteId: "n1", w: 360, h })));
});

test.each([
  ["a video note", record({ kind: "video", aspectRatio: 2 })],
  ["an image note without aspect ratio", record({ kind: "image" })],
])("%s is never aspect-locked", async (_name, note) => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  await start();
  giveRecord(note);
  fake.fire("window:resized", { width: 400, height: 300 });
  await vi.advanceTimersByTimeAsync(500);
  expect(set_window_size).not.toHaveBeenCalled();
});

test("geometry requests: a size request is not reported back, a lone x does nothing, other notes are ignored", async () => {
  await start();
  fake.fire(EV.applyGeometry, { noteId: "n1", w: 300, h: 150 });
  await settle();
  fake.fire("window:resized", { width: 300, height: 150 });
  fake.fire(EV.applyGeometry, { noteId: "n1", x: 5 });
  fake.fire(EV.applyGeometry, { noteId: "other", x: 1, y: 2, w: 3, h: 4 });
  fake.fire(EV.applyGeometry, { noteId: "n1", x: 40, y: 50 });
  await settle();
  fake.fire("window:moved", { x: 40, y: 50 });
  await settle();
  expect(fake.log.filter((l) => l.startsWith("set_window_size") || l.startsWith("set_window_position"))).toEqual([
    "set_window_size [300,150]",
    "set_window_position [40,50]",
  ]);
  expect(geometryReports()).toEqual([{ noteId: "n1", x: 40, y: 50 }]);
});

test("events for other notes change nothing; dimming follows the global click-through", async () => {
  await start();
  giveRecord(record({ id: "n2" }));
  expect(noteList.list).toEqual([]);
  giveRecord(record());
  fake.fire(EV.noteContentUpdated, { noteId: "n2", patch: { contentHTML: "x" } });
  fake.fire(EV.applyZOrder, { noteId: "n2", order: "top" });
  expect(noteList.list[0].contentHTML).toBeUndefined();
  fake.fire(EV.noteContentUpdated, { noteId: "n1", patch: { contentHTML: "y" } });
  expect(noteList.list[0].contentHTML).toBe("y");
  // One patch for many notes: taken only when it names this note.
  fake.fire(EV.notesContentUpdated, { noteIds: ["n2", "n3"], patch: { folder: "f" } });
  fake.fire(EV.notesContentUpdated, { noteIds: "n1", patch: { folder: "g" } });
  expect(noteList.list[0].folder).toBeUndefined();
  fake.fire(EV.notesContentUpdated, { noteIds: ["n2", "n1"], patch: { folder: "h" } });
  expect(noteList.list[0].folder).toBe("h");
  expect(invoke_command).not.toHaveBeenCalled();
  fake.fire(EV.transparentChanged, { on: true });
  expect(dimmed).toHaveBeenLastCalledWith(true);
});

test("a close request deletes the note and lets the window go; drops (not the drag stages) become media notes in order", async () => {
  await start();
  fake.fire("window:close-requested");
  fake.fire("window:file-drop", { kind: "enter", paths: [] });
  fake.fire("window:file-drop", { kind: "over", paths: ["/x.png"] });
  fake.fire("window:file-drop", { kind: "leave", paths: [] });
  fake.fire("window:file-drop", { kind: "drop", paths: ["/a.png", "/b.mp4", "/c.txt"] });
  fake.fire("window:file-drop", { kind: "drop", paths: [] });
  await settle();
  const sent = fake.log.filter((l) => l.startsWith("emit") && !l.includes(EV.hydrateRequest));
  expect(sent).toEqual([
    `emit ${EV.noteClosed} {"noteId":"n1"}`,
    `emit ${EV.newMediaFromDrop} {"path":"/a.png"}`,
    `emit ${EV.newMediaFromDrop} {"path":"/b.mp4"}`,
    `emit ${EV.newMediaFromDrop} {"path":"/c.txt"}`,
  ]);
  expect(fake.log).toContain("destroy_window");
});

test("stopping removes every listener", async () => {
  await start();
  stop!();
  stop = null;
  for (const e of [EV.transparentChanged, EV.applyGeometry, "window:moved", "window:close-requested", "window:file-drop"]) {
    expect(fake.listening(e)).toBe(false);
  }
  expect(channel.take).toBeNull();
});

test("the program's end waits for a move report still on its way, and the report is kept for the controller", async () => {
  await start();
  expect(fake.exitHandlers).toHaveLength(1);
  let answerScale!: (f: number) => void;
  window_scale_factor.mockImplementationOnce(() => new Promise<number>((resolve) => (answerScale = resolve)));
  fake.fire("window:moved", { x: 300, y: 150 });
  let ended = false;
  const end = fake.exit().then(() => (ended = true));
  await settle();
  expect(ended).toBe(false);
  answerScale(1.5);
  await end;
  expect(emit_to_all).toHaveBeenCalledWith(EV.noteGeometry, { noteId: "n1", x: 200, y: 100 }, ["controller"]);
  expect(geometryReports()).toEqual([{ noteId: "n1", x: 200, y: 100 }]);
});
