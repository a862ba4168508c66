import { cleanup, render } from "@testing-library/svelte";
import { createRawSnippet } from "svelte";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { emit_to_all, emit_to_windows, fake, resetFake, set_window_always_on_top, set_window_fade, start_window_drag } from "../fake_platform";

vi.mock("../../platform", () => import("../fake_platform"));

import { EV } from "../../controller/shared/events";
import type { NoteRecord } from "../../controller/shared/note_types";
import NoteFrame from "../../note/NoteFrame.svelte";
import { setDimmed, watchUnfadedAreas } from "../../note/window_fade.svelte";

// jsdom has no pointer events; the frame reads only what mouse events carry.
class FakePointerEvent extends MouseEvent {}
vi.stubGlobal("PointerEvent", FakePointerEvent);

const note = (over: Partial<NoteRecord> = {}): NoteRecord =>
  ({ id: "n1", kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, ...over }) as NoteRecord;

const content = createRawSnippet(() => ({ render: () => '<div class="content"><a href="https://e.com/">l</a></div>' }));

function mount(props: Record<string, unknown> = {}) {
  const { container } = render(NoteFrame, { props: { note: note(), children: content, ...props } });
  const shell = container.querySelector(".note-shell") as HTMLElement;
  // A 200 px high note at the top of the page.
  shell.getBoundingClientRect = () => ({ top: 0, left: 0, width: 280, height: 200, bottom: 200, right: 280 }) as DOMRect;
  const q = (sel: string) => container.querySelector(sel) as HTMLElement;
  return { container, shell, q };
}

function lastFade(): { alpha: number; unfadedAlpha: number; unfaded: unknown[] } | undefined {
  return set_window_fade.mock.calls.at(-1)?.[1] as never;
}

function pointer(target: EventTarget, type: string, init: MouseEventInit = {}): void {
  const bubbles = type !== "pointerenter" && type !== "pointerleave";
  target.dispatchEvent(new FakePointerEvent(type, { bubbles, cancelable: true, button: 0, ...init }));
}

beforeEach(() => resetFake("note-n1"));
afterEach(() => cleanup());

test.each([
  [31, true],
  [32, false],
])("the bar shows with the pointer %i px above the bottom edge: %s", async (above, shown) => {
  const { shell, q } = mount();
  pointer(shell, "pointermove", { clientY: 200 - above });
  await Promise.resolve();
  expect(q(".bar").classList.contains("visible")).toBe(shown);
});

test("the trigger strip shows the bar over content that keeps the pointer; leaving the note hides it", async () => {
  const { shell, q } = mount();
  pointer(q(".bar-trigger"), "pointerenter");
  await Promise.resolve();
  expect(q(".bar").classList.contains("visible")).toBe(true);
  pointer(shell, "pointerleave");
  await Promise.resolve();
  expect(q(".bar").classList.contains("visible")).toBe(false);
});

type Press = { on: ".body" | ".bar" | ".label" | "a" | ".close"; button?: number; altKey?: boolean; move?: [number, number] };
test.each<[string, "anywhere" | "header", Press, boolean]>([
  ["a body press moved 4 px on both axes", "anywhere", { on: ".body", move: [4, 4] }, false],
  ["a body press moved 5 px across", "anywhere", { on: ".body", move: [5, 0] }, true],
  ["a body press moved 5 px down", "anywhere", { on: ".body", move: [0, -5] }, true],
  ["an Alt body press, at once", "anywhere", { on: ".body", altKey: true }, true],
  ["a secondary-button body press", "anywhere", { on: ".body", button: 2, move: [20, 20] }, false],
  ["a press on a link in the content", "anywhere", { on: "a", move: [20, 20] }, false],
  ["a body press in header mode", "header", { on: ".body", move: [20, 20] }, false],
  ["an Alt body press in header mode", "header", { on: ".body", altKey: true }, false],
  ["a press on the bar's label in header mode, at once", "header", { on: ".label" }, true],
  ["a press on the bar's close button", "header", { on: ".close", move: [20, 20] }, false],
])("drag: %s (%s mode)", async (_name, dragMode, press, drags) => {
  const { q } = mount({ dragMode });
  pointer(q(press.on), "pointerdown", { clientX: 50, clientY: 50, button: press.button ?? 0, altKey: press.altKey });
  if (press.move) pointer(window, "pointermove", { clientX: 50 + press.move[0], clientY: 50 + press.move[1] });
  await Promise.resolve();
  expect(start_window_drag).toHaveBeenCalledTimes(drags ? 1 : 0);
});

test("a drag from the bar in anywhere mode starts once, and a released press starts none", async () => {
  const { q } = mount();
  pointer(q(".label"), "pointerdown", { clientX: 50, clientY: 190 });
  pointer(window, "pointermove", { clientX: 80, clientY: 190 });
  pointer(q(".body"), "pointerdown", { clientX: 50, clientY: 50 });
  pointer(window, "pointerup", { clientX: 50, clientY: 50 });
  pointer(window, "pointermove", { clientX: 90, clientY: 90 });
  await Promise.resolve();
  expect(start_window_drag).toHaveBeenCalledTimes(1);
});

test("opacity: the button, popup and slider show the rounded percent and store every step", async () => {
  const { q, container } = mount({ note: note({ opacity: 0.35 }) });
  const button = q(".opacity-btn");
  expect(button.title).toBe("不透明度: 35%");
  expect(button.classList.contains("active")).toBe(true);
  // The window fades the note; its background's alpha is folded into the fade.
  expect(q(".note").style.backgroundColor).toBe("rgb(255, 250, 220)");
  expect(q(".note").style.opacity).toBe("");
  await vi.waitFor(() => expect(lastFade()).toEqual({ alpha: 0.35 * 0.96, unfadedAlpha: 1, unfaded: [] }));
  button.click();
  await Promise.resolve();
  const slider = q('.opacity-popup input[type="range"]') as HTMLInputElement;
  expect([slider.min, slider.max, slider.step, slider.value]).toEqual(["0.2", "1", "0.05", "0.35"]);
  expect(q(".opacity-val").textContent).toBe("35%");
  slider.value = "0.5";
  slider.dispatchEvent(new Event("input", { bubbles: true }));
  expect(emit_to_windows).toHaveBeenCalledWith(["controller", "manager"], EV.noteContentUpdated, { noteId: "n1", patch: { opacity: 0.5 } }, ["controller"]);
  // The bar stays while the popup is open; a press outside the opacity group closes it.
  expect(q(".bar").classList.contains("visible")).toBe(true);
  q(".body").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
  await Promise.resolve();
  expect(container.querySelector(".opacity-popup")).toBeNull();
  expect(q(".bar").classList.contains("visible")).toBe(false);
});

test("a note without opacity is at full opacity and its button is not highlighted", async () => {
  const { q } = mount();
  expect(q(".opacity-btn").title).toBe("不透明度: 100%");
  expect(q(".opacity-btn").classList.contains("active")).toBe(false);
  // The colour's own alpha is the window's fade; the page draws the colour opaque.
  expect(q(".note").style.backgroundColor).toBe("rgb(255, 250, 220)");
  await vi.waitFor(() => expect(lastFade()).toMatchObject({ alpha: 0.96, unfadedAlpha: 1 }));
});

test("a stored background that is no colour draws the default colour, and nothing else", () => {
  const { q } = mount({ note: note({ bgColor: "red;background-image:url(http://x/)" }) });
  expect(q(".note").style.backgroundColor).toBe("rgb(255, 250, 220)");
  expect(q(".note").getAttribute("style")).not.toContain("url");
});

test("an opaque note at full opacity leaves the window unfaded", async () => {
  const { q } = mount({ note: note({ bgColor: "rgb(255, 128, 0)" }) });
  expect(q(".note").style.backgroundColor).toBe("rgb(255, 128, 0)");
  await vi.waitFor(() => expect(lastFade()).toEqual({ alpha: 1, unfadedAlpha: 1, unfaded: [] }));
});

test.each([
  ["dimmed at opacity 1", 1, { alpha: 0.45 * 0.96, unfadedAlpha: 0.45 }],
  ["dimmed at opacity 0.5", 0.5, { alpha: 0.45 * 0.5 * 0.96, unfadedAlpha: 0.45 }],
])("the dimming multiplies the note's fade: %s", async (_name, opacity, fade) => {
  setDimmed(true);
  try {
    const { q } = mount({ note: note({ opacity }) });
    expect(q(".note").style.backgroundColor).toBe("rgb(255, 250, 220)");
    await vi.waitFor(() => expect(lastFade()).toMatchObject(fade));
  } finally {
    setDimmed(false);
  }
});

test("the shown bar and the open popup stay unfaded, and only while they show", async () => {
  const stopWatching = watchUnfadedAreas();
  const { q, shell } = mount({ note: note({ opacity: 0.5, bgColor: "rgb(255, 128, 0)" }) });
  try {
    const rect = (x: number, y: number, width: number, height: number) =>
      (() => ({ left: x, top: y, width, height, right: x + width, bottom: y + height })) as () => DOMRect;
    q(".bar").getBoundingClientRect = rect(0, 174, 280, 26);
    await vi.waitFor(() => expect(lastFade()).toEqual({ alpha: 0.5, unfadedAlpha: 1, unfaded: [] }));
    pointer(shell, "pointermove", { clientY: 190 });
    const bar = { x: 0, y: 174, width: 280, height: 26 };
    await vi.waitFor(() => expect(lastFade()).toEqual({ alpha: 0.5, unfadedAlpha: 1, unfaded: [bar] }));
    // The popup is given its place before the observer looks.
    const place = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect");
    place.mockImplementation(function (this: HTMLElement) {
      return (this.classList.contains("opacity-popup") ? rect(100, 130, 170, 40) : rect(0, 0, 0, 0))();
    });
    q(".bar").getBoundingClientRect = rect(0, 174, 280, 26);
    q(".opacity-btn").click();
    const popup = { x: 100, y: 130, width: 170, height: 40 };
    await vi.waitFor(() => expect(lastFade()?.unfaded).toEqual([bar, popup]));
    place.mockRestore();
    q(".body").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    pointer(shell, "pointerleave");
    await vi.waitFor(() => expect(lastFade()).toEqual({ alpha: 0.5, unfadedAlpha: 1, unfaded: [] }));
  } finally {
    stopWatching();
  }
});

test("pin: the record is pinned even when the window refuses, with a warning", async () => {
  set_window_always_on_top.mockRejectedValueOnce("no window");
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const { q } = mount();
  const pin = q(".pin");
  expect([pin.textContent, pin.title, pin.getAttribute("aria-pressed")]).toEqual(["○", "最前面に固定", "false"]);
  pin.click();
  await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("setAlwaysOnTop failed", "no window"));
  expect(emit_to_windows).toHaveBeenCalledWith(["controller", "manager"], EV.noteContentUpdated, {
    noteId: "n1", patch: { alwaysOnTop: true },
  }, ["controller"]);
  warn.mockRestore();
});

test("a pinned note shows the filled pin; close deletes the note", async () => {
  const { q } = mount({ note: note({ alwaysOnTop: true }) });
  expect([q(".pin").textContent, q(".pin").title]).toEqual(["●", "最前面固定を解除"]);
  pointer(q(".bar-trigger"), "pointerenter");
  await Promise.resolve();
  q(".close").click();
  await vi.waitFor(() => expect(fake.log).toContain("close_window"));
  expect(emit_to_all).toHaveBeenCalledWith(EV.noteClosed, { noteId: "n1" });
});

test("the hidden bar is out of the focus order, and its close button deletes nothing", async () => {
  const { q } = mount();
  expect(q(".bar").inert).toBe(true);
  q(".close").click();
  await Promise.resolve();
  expect(fake.log).not.toContain("close_window");
  pointer(q(".bar-trigger"), "pointerenter");
  await Promise.resolve();
  expect(q(".bar").inert).toBe(false);
});

test("Tab on the note's last control comes round to the first instead of leaving the page", async () => {
  const { q } = mount();
  const link = q("a");
  link.focus();
  // Hidden bar: the content's link is the only stop.
  const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
  link.dispatchEvent(tab);
  expect(tab.defaultPrevented).toBe(true);
  expect(document.activeElement).toBe(link);
  pointer(q(".bar-trigger"), "pointerenter");
  await Promise.resolve();
  const intoBar = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
  link.dispatchEvent(intoBar);
  expect(intoBar.defaultPrevented).toBe(false);
  q(".close").focus();
  q(".close").dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
  expect(document.activeElement).toBe(link);
});

test.each([
  ["North", false],
  ["SouthEast", true],
])("a press on the %s edge resizes the window from there and moves nothing", async (direction, inBar) => {
  const { q } = mount();
  const edge = q(`${inBar ? ".bar " : ""}[data-resize="${direction}"]`);
  pointer(edge, "pointerdown");
  await vi.waitFor(() => expect(fake.log).toContain(`start_window_resize_drag ${JSON.stringify([direction])}`));
  expect(start_window_drag).not.toHaveBeenCalled();
});

test("without a label the bar names the kind; a transparent frame has no background", () => {
  const { q } = mount({ note: note({ kind: "image" }), transparent: true });
  expect(q(".label").textContent?.trim()).toBe("image");
  expect(q(".note").classList.contains("transparent")).toBe(true);
  expect(q(".note").style.backgroundColor).toBe("transparent");
});
