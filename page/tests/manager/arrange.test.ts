import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";
import { EV } from "../../controller/shared/events";
import { fitOnScreen, isOffScreen, type Geometry, type ScreenSize } from "../../manager/screen_fit";

let page: ManagerPage;
let arrange: typeof import("../../manager/arrange");

/** The page's own report of the screen: a size only. */
function screenOf(availWidth?: number, availHeight?: number): void {
  vi.stubGlobal("screen", { availWidth, availHeight });
}

/** The work area of the manager's monitor, as the native side tells it. */
function workArea(x: number, y: number, width: number, height: number): void {
  fake.commandAnswers.set("monitor_work_area", () => ({ x, y, width, height }));
}

beforeEach(async () => {
  page = await freshManager();
  arrange = await import("../../manager/arrange");
});
afterEach(() => vi.unstubAllGlobals());

const g = (x: number, y: number, w: number, h: number): Geometry => ({ x, y, w, h });

describe("fitOnScreen and isOffScreen", () => {
  test.each<[string, Geometry, ScreenSize, boolean, Geometry]>([
    ["a note at x = -5 moves to 20 and keeps its size", g(-5, 100, 300, 200), { vw: 1920, vh: 1080 }, true, g(20, 100, 300, 200)],
    ["3000 wide on 1920 becomes 1880 at 20", g(100, 100, 3000, 200), { vw: 1920, vh: 1080 }, true, g(20, 100, 1880, 200)],
    ["3000 wide on 100 becomes 120 at 20", g(0, 0, 3000, 30), { vw: 100, vh: 100 }, true, g(20, 20, 120, 30)],
    ["a note on a screen to the right comes into the area", g(2000, 50, 300, 200), { vw: 1920, vh: 1080 }, true, g(1600, 50, 300, 200)],
    ["the right edge exactly at vw is on screen", g(1620, 0, 300, 200), { vw: 1920, vh: 1080 }, false, g(1600, 20, 300, 200)],
    ["never larger, never below 120 by 60", g(10, 990, 50, 200), { vw: 1920, vh: 80 }, true, g(20, 20, 50, 60)],
    ["the area's origin on a second monitor", g(1900, 100, 300, 200), { x: 1920, y: 0, vw: 1280, vh: 800 }, true, g(1940, 100, 300, 200)],
    ["inside a second monitor's area", g(2000, 100, 300, 200), { x: 1920, y: 0, vw: 1280, vh: 800 }, false, g(2000, 100, 300, 200)],
    ["above a monitor whose area starts lower", g(100, 10, 300, 200), { x: 0, y: 32, vw: 1280, vh: 768 }, true, g(100, 52, 300, 200)],
  ])("%s", (_what, note, screen, off, fitted) => {
    expect(isOffScreen(note, screen)).toBe(off);
    expect(fitOnScreen(note, screen)).toEqual(fitted);
  });
});

describe("the footer's actions", () => {
  const notes = () => page.noteList.list;
  const geometry = (id: string) => {
    const n = notes().find((x) => x.id === id)!;
    return [n.x, n.y, n.w, n.h];
  };

  test("recovery moves only off-screen notes, with one patch and two events each", async () => {
    screenOf(1280, 800);
    page.noteList.list = [textNote("a", { x: -500, y: 40 }), textNote("b", { x: 10, y: 10 }), textNote("c", { x: 1200, y: 700 })];
    await arrange.runOffScreenRecovery([]);
    expect(geometry("a")).toEqual([20, 40, 280, 200]);
    expect(geometry("b")).toEqual([10, 10, 280, 200]);
    expect(notes()[1].updatedAt).toBe(1);
    expect(geometry("c")).toEqual([980, 580, 280, 200]);
    expect(fake.emitted.map((e) => [e.event, e.payload.noteId])).toEqual([
      [EV.noteContentUpdated, "a"],
      [EV.applyGeometry, "a"],
      [EV.noteContentUpdated, "c"],
      [EV.applyGeometry, "c"],
    ]);
    expect(fake.emitted[1].payload).toEqual({ noteId: "a", x: 20, y: 40, w: 280, h: 200 });
    expect(fake.dialogs).toEqual([]);
  });

  test("with every note on screen: the message, and nothing changes", async () => {
    screenOf(1280, 800);
    page.noteList.list = [textNote("a")];
    await arrange.runOffScreenRecovery([]);
    expect(fake.dialogs).toEqual([{ kind: "message", message: "画面外の付箋はありません" }]);
    expect(notes()[0].updatedAt).toBe(1);
    expect(fake.emitted).toEqual([]);
  });

  test("without a readable screen the area is 1280 by 800", async () => {
    vi.stubGlobal("screen", undefined);
    page.noteList.list = [textNote("a", { x: 1100 })];
    expect(await arrange.recoverOffScreenNotes(notes())).toBe(1);
    expect(geometry("a")).toEqual([980, 20, 280, 200]);
  });

  test.each<[number, number, number[][]]>([
    [1920, 5, [[20, 20], [360, 20], [700, 20], [1040, 20], [1380, 20], [20, 280], [360, 280]]],
    [300, 1, [[20, 20], [20, 280], [20, 540]]],
  ])("grid at %d wide: %d columns", async (width, _columns, places) => {
    screenOf(width, 1080);
    page.noteList.list = places.map((_, i) => textNote("n" + i, { kind: i % 2 ? "image" : "text", w: 100 + i }));
    await arrange.runArrange("grid", []);
    expect(notes().map((n) => [n.x, n.y])).toEqual(places);
    expect(notes().every((n) => n.w === 320 && n.h === 240)).toBe(true);
  });

  test("cascade: the selected notes in list order, sizes kept, geometry events without a size", async () => {
    screenOf(1920, 1080);
    page.noteList.list = ["a", "b", "c", "d"].map((id, i) => textNote(id, { w: 200 + i }));
    const selected = [notes()[3], notes()[0], notes()[2]].sort((p, q) => notes().indexOf(p) - notes().indexOf(q));
    await arrange.runArrange("cascade", selected);
    expect(notes().map((n) => [n.id, n.x, n.y, n.w])).toEqual([
      ["a", 60, 60, 200],
      ["b", 10, 20, 201],
      ["c", 88, 88, 202],
      ["d", 116, 116, 203],
    ]);
    expect(fake.emitted.filter((e) => e.event === EV.applyGeometry).map((e) => e.payload)).toEqual([
      { noteId: "a", x: 60, y: 60 },
      { noteId: "c", x: 88, y: 88 },
      { noteId: "d", x: 116, y: 116 },
    ]);
  });

  test("the work area of the manager's monitor: its origin and size", async () => {
    screenOf(1920, 1080);
    workArea(1920, 24, 700, 776);
    page.noteList.list = [textNote("a", { x: 100 }), textNote("b", { x: 2000, y: 100 })];
    expect(await arrange.recoverOffScreenNotes(notes())).toBe(1);
    expect(geometry("a")).toEqual([1940, 44, 280, 200]);
    expect(geometry("b")).toEqual([2000, 100, 280, 200]);
    // 700 wide: two columns.
    page.noteList.list = [textNote("a"), textNote("b"), textNote("c")];
    await arrange.arrangeGrid(notes());
    expect(notes().map((n) => [n.x, n.y])).toEqual([
      [1940, 44],
      [2280, 44],
      [1940, 304],
    ]);
  });

  test.each<[string, () => void]>([
    ["a failing command", () => fake.commandAnswers.set("monitor_work_area", () => Promise.reject("no monitor"))],
    ["an answer that is no area", () => fake.commandAnswers.set("monitor_work_area", () => ({ x: 0, y: 0, width: 0, height: 5 }))],
  ])("%s: the page's size from (0, 0)", async (_what, arrangeCommand) => {
    arrangeCommand();
    screenOf(700, 800);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    page.noteList.list = [textNote("a"), textNote("b"), textNote("c")];
    await arrange.arrangeGrid(notes());
    expect(notes().map((n) => [n.x, n.y])).toEqual([
      [20, 20],
      [360, 20],
      [20, 280],
    ]);
  });

  test("the layouts start at the origin of the manager's monitor", async () => {
    workArea(1920, 24, 1280, 800);
    page.noteList.list = [textNote("a"), textNote("b")];
    await arrange.arrangeGrid(notes());
    expect(notes().map((n) => [n.x, n.y])).toEqual([
      [1940, 44],
      [2280, 44],
    ]);
    await arrange.arrangeCascade(notes());
    expect(notes().map((n) => [n.x, n.y])).toEqual([
      [1980, 84],
      [2008, 112],
    ]);
  });
});
