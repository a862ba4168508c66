import { cleanup, fireEvent, render } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { emit_to_all, resetFake, start_window_drag } from "../fake_platform";

vi.mock("../../platform", async () => ({
  ...(await import("../fake_platform")),
  local_file_url: (path: string) => "http://127.0.0.1:1/local-file/k" + path,
  open_file_dialog: vi.fn(),
}));

import { EV } from "../../controller/shared/events";
import { noteList } from "../../controller/shared/note_list.svelte";
import type { NoteRecord } from "../../controller/shared/note_types";
import EmbedNote from "../../media/EmbedNote.svelte";
import ImageNote from "../../media/ImageNote.svelte";
import VideoNote from "../../media/VideoNote.svelte";

class FakePointerEvent extends MouseEvent {}
vi.stubGlobal("PointerEvent", FakePointerEvent);

const record = (over: Partial<NoteRecord>): NoteRecord =>
  ({ id: "n1", kind: "image", x: 0, y: 0, w: 400, h: 225, z: 1, createdAt: 1, updatedAt: 1, mediaPath: "/p/pic.png",
    mime: "image/png", missing: false, ...over }) as NoteRecord;

/** Renders a note from the window's list, as the note window does, following its patches. */
function show(component: typeof ImageNote, note: NoteRecord) {
  noteList.list = [note];
  const view = render(component, { props: { note: noteList.list[0] } });
  const rerender = () => view.rerender({ note: noteList.list[0] });
  return { ...view, rerender, q: (s: string) => view.container.querySelector(s) as HTMLElement };
}

function loadPicture(img: HTMLElement, w: number, h: number): void {
  Object.defineProperty(img, "naturalWidth", { value: w, configurable: true });
  Object.defineProperty(img, "naturalHeight", { value: h, configurable: true });
  img.dispatchEvent(new Event("load"));
  flushSync();
}

function geometry(): unknown[] {
  return emit_to_all.mock.calls.filter(([e]) => e === EV.applyGeometry).map(([, p]) => p);
}

beforeEach(() => resetFake("note-n1"));
afterEach(() => cleanup());

test("the first load writes the aspect ratio; the scale step sizes the window", async () => {
  const { q, container } = show(ImageNote, record({}));
  loadPicture(q("img"), 1600, 900);
  expect(noteList.list[0].aspectRatio).toBeCloseTo(16 / 9);
  await fireEvent.contextMenu(q(".img-wrap"), { clientX: 30, clientY: 40 });
  expect(q(".scale-menu").getAttribute("style")).toContain("left: 30px; top: 40px");
  expect(q(".scale-info").textContent).toBe("原寸 1600×900");
  const steps = [...container.querySelectorAll(".scale-menu button")];
  expect(steps.map((b) => b.textContent)).toEqual(["25%", "50%", "75%", "100% (原寸)", "125%", "150%", "200%", "300%"]);
  await fireEvent.click(steps[1]);
  expect(noteList.list[0]).toMatchObject({ w: 800, h: 450 });
  expect(geometry()).toEqual([{ noteId: "n1", w: 800, h: 450 }]);
  expect(q(".scale-menu")).toBeNull();
});

test("a picture that has a ratio keeps it; a step before the load does nothing", async () => {
  const { q, container } = show(ImageNote, record({ aspectRatio: 2 }));
  await fireEvent.contextMenu(q(".img-wrap"), { clientX: 1, clientY: 1 });
  expect(q(".scale-info")).toBeNull();
  await fireEvent.click(container.querySelectorAll(".scale-menu button")[3]);
  expect(geometry()).toEqual([]);
  expect(q(".scale-menu")).not.toBeNull();
  loadPicture(q("img"), 300, 300);
  expect(noteList.list[0].aspectRatio).toBe(2);
  // A press outside the menu closes it.
  await fireEvent.mouseDown(q("img"));
  expect(q(".scale-menu")).toBeNull();
});

test("a missing image shows its thumbnail, the badge and the marked label", () => {
  const { q } = show(ImageNote, record({ missing: true, thumbPath: "/t/n1.webp" }));
  expect(q("img").getAttribute("src")).toMatch(/^http:\/\/127\.0\.0\.1:1\/local-file\/k\/t\/n1\.webp\?v=/);
  expect(q(".missing-badge").textContent).toContain("元ファイルが見つかりません");
  expect(q(".relink").textContent).toBe("再リンク");
  expect(q(".label span").textContent).toBe("⚠ 欠損 — pic.png");
  expect(q(".label span").title).toBe("/p/pic.png");
});

test("the thumbnail's address changes when a relink changes the file", () => {
  const { q, rerender } = show(VideoNote, record({ kind: "video", mediaPath: "/v/a.webm", missing: true, thumbPath: "/t/n1.webp" }));
  const before = q("img").getAttribute("src");
  noteList.list = [{ ...noteList.list[0], mediaPath: "/v/b.webm" }];
  rerender();
  flushSync();
  expect(q("img").getAttribute("src")).not.toBe(before);
});

test("a video note without switches in its record plays muted, looping, by itself; the first click stores false", async () => {
  const { q, container, rerender } = show(VideoNote, record({ kind: "video", mediaPath: "/v/a b.webm" }));
  const video = q("video") as HTMLVideoElement;
  expect([video.muted, video.autoplay]).toEqual([true, true]);
  expect(video.controls).toBe(true);
  // The element is told to loop only while its file loads; it loops by playing again from the
  // start at its end (the element's own looping is left off then).
  expect(video.loop).toBe(true);
  video.dispatchEvent(new Event("loadedmetadata"));
  flushSync();
  expect(video.loop).toBe(false);
  const play = vi.spyOn(video, "play").mockResolvedValue(undefined);
  video.dispatchEvent(new Event("ended"));
  expect(play).toHaveBeenCalledTimes(1);
  expect(video.currentTime).toBe(0);
  const switches = [...container.querySelectorAll(".extra-wrap .icon-btn")] as HTMLElement[];
  expect(switches.map((b) => [b.title, b.getAttribute("aria-label"), b.textContent])).toEqual([
    ["ミュート", "ミュート", "🔇"], ["ループ", "ループ", "🔁"], ["自動再生", "自動再生", "▶"],
  ]);
  await fireEvent.click(switches[0]);
  expect(noteList.list[0].muted).toBe(false);
  rerender();
  flushSync();
  expect(switches[0].textContent).toBe("🔊");
  expect(video.muted).toBe(false);
});

test("a video note whose loop is off stays at its end", () => {
  const { q } = show(VideoNote, record({ kind: "video", mediaPath: "/v/a.webm", loop: false }));
  const video = q("video") as HTMLVideoElement;
  const play = vi.spyOn(video, "play").mockResolvedValue(undefined);
  video.dispatchEvent(new Event("ended"));
  expect(play).not.toHaveBeenCalled();
});

test("a press on the player's controls never starts a window drag; one on the picture does", async () => {
  const { q } = show(VideoNote, record({ kind: "video", mediaPath: "/v/a.webm" }));
  const video = q("video");
  video.getBoundingClientRect = () => ({ top: 0, left: 0, width: 480, height: 270, bottom: 270, right: 480 }) as DOMRect;
  const press = async (y: number) => {
    video.dispatchEvent(new FakePointerEvent("pointerdown", { bubbles: true, button: 0, clientX: 421, clientY: y }));
    window.dispatchEvent(new FakePointerEvent("pointermove", { clientX: 440, clientY: y + 30 }));
    window.dispatchEvent(new FakePointerEvent("pointerup", {}));
    await Promise.resolve();
  };
  await press(250); // the seek bar
  await press(180); // the volume slider above the sound button
  expect(start_window_drag).not.toHaveBeenCalled();
  await press(100);
  expect(start_window_drag).toHaveBeenCalledTimes(1);
});

test("over the player's controls the frame's bar stays away, so it cannot cover them", async () => {
  const { q, container } = show(VideoNote, record({ kind: "video", mediaPath: "/v/a.webm" }));
  const video = q("video");
  const box = () => ({ top: 0, left: 0, width: 480, height: 270, bottom: 270, right: 480 }) as DOMRect;
  video.getBoundingClientRect = box;
  (container.querySelector(".note-shell") as HTMLElement).getBoundingClientRect = box;
  video.dispatchEvent(new FakePointerEvent("pointermove", { bubbles: true, clientX: 100, clientY: 255 }));
  await Promise.resolve();
  expect(q(".bar").classList.contains("visible")).toBe(false);
});

test("a missing video has no player: thumbnail and badge on black", () => {
  const { q } = show(VideoNote, record({ kind: "video", mediaPath: "/v/a.webm", missing: true }));
  expect(q("video")).toBeNull();
  expect(q("img")).toBeNull();
  expect(q(".missing-badge").textContent).toContain("元動画が見つかりません");
});

test.each([
  [{ embedKind: "youtube", videoId: "../x?y", url: "https://youtu.be/x" }, "https://www.youtube.com/embed/..%2Fx%3Fy", "▶ https://youtu.be/x"],
  [{ embedKind: "other", url: "javascript:alert(1)", title: "t" }, null, "▶ t"],
])("a web-video note %o", (over, src, label) => {
  const { q } = show(EmbedNote, record({ kind: "embed", mediaPath: undefined, ...over } as Partial<NoteRecord>));
  const frame = q("iframe.embed-frame");
  expect(frame.getAttribute("src")).toBe(src);
  expect(frame.getAttribute("allow")).toBe(
    "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share",
  );
  expect(frame.hasAttribute("allowfullscreen")).toBe(true);
  expect(q(".label span").textContent).toBe(label);
});
