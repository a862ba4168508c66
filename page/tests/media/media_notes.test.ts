import { afterEach, beforeEach, expect, test, vi, type MockInstance } from "vitest";
import { emit_to_all, emit_to_windows, fake, invoke_command, resetFake } from "../fake_platform";

const dialog = vi.hoisted(() => ({ open: vi.fn() }));
vi.mock("../../platform", async () => ({
  ...(await import("../fake_platform")),
  local_file_url: (path: string) => "http://127.0.0.1:1/local-file/k" + path,
  open_file_dialog: dialog.open,
}));
const thumb = vi.hoisted(() => ({ make: vi.fn() }));
vi.mock("../../media/video_thumb", () => ({ makeVideoThumb: thumb.make }));
const probe = vi.hoisted(() => ({ size: vi.fn() }));
vi.mock("../../media/probe_image_size", () => ({ probeImageSize: probe.size }));

import { noteList } from "../../controller/shared/note_list.svelte";
import type { NoteRecord } from "../../controller/shared/note_types";
import { createMediaNote } from "../../media/create_media_note";
import { pickMediaFile } from "../../media/pick_media_file";
import { relinkMediaNote } from "../../media/relink_media_note";

const webp = new Uint8Array([82, 73, 70, 70, 4, 0, 0, 0, 87, 69, 66, 80]);
let warn: MockInstance<typeof console.warn>;

function answer(answers: Record<string, unknown>): void {
  invoke_command.mockImplementation(async (name: string, args?: unknown) => {
    fake.log.push(`invoke ${name} ${JSON.stringify(args ?? {})}`);
    const a = answers[name];
    if (a instanceof Error) throw a;
    return a ?? null;
  });
}

beforeEach(() => {
  resetFake("note-n1");
  noteList.list = [];
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
  warn.mockRestore();
});

test("an image note: granted, thumbnail, size probe, in this order, and the whole record", async () => {
  answer({ generate_image_thumb: "/t/n1.webp" });
  probe.size.mockResolvedValue({ w: 1920, h: 1080 });
  const note = await createMediaNote("/p/Photo.PNG", "n1", { x: 5, y: 6 });
  expect(fake.log).toEqual([
    'invoke allow_asset_path {"path":"/p/Photo.PNG"}',
    'invoke generate_image_thumb {"id":"n1","srcPath":"/p/Photo.PNG"}',
  ]);
  expect(probe.size).toHaveBeenCalledWith("/p/Photo.PNG");
  expect(note).toEqual({
    id: "n1", kind: "image", x: 5, y: 6, w: 400, h: 225, z: 1, mediaPath: "/p/Photo.PNG", mime: "image/png",
    thumbPath: "/t/n1.webp", aspectRatio: 1920 / 1080, missing: false, muted: true, loop: false, autoplay: false,
    createdAt: 1_700_000_000_000, updatedAt: 1_700_000_000_000,
  });
  expect(Object.keys(note!)).toEqual(["id", "kind", "x", "y", "w", "h", "z", "mediaPath", "mime", "thumbPath",
    "aspectRatio", "missing", "muted", "loop", "autoplay", "createdAt", "updatedAt"]);
});

test("a video note gets its frame as WebP bytes under the extension webp", async () => {
  answer({ save_thumb_bytes: "/t/v1.webp" });
  thumb.make.mockResolvedValue(webp);
  const note = await createMediaNote("/v/clip.webm", "v1", { x: 1, y: 2 });
  expect(fake.log).toEqual([
    'invoke allow_asset_path {"path":"/v/clip.webm"}',
    `invoke save_thumb_bytes {"id":"v1","bytes":[${[...webp].join(",")}],"ext":"webp"}`,
  ]);
  expect(note).toMatchObject({ kind: "video", w: 480, h: 270, mime: "video/webm", thumbPath: "/t/v1.webp",
    muted: true, loop: true, autoplay: true, missing: false });
  expect(note).not.toHaveProperty("aspectRatio");
});

test("a video without a frame is still a 480 x 270 note, without a thumbnail", async () => {
  answer({});
  thumb.make.mockResolvedValue(null);
  const note = await createMediaNote("/v/broken.mp4", "v2", { x: 0, y: 0 });
  expect(fake.log).toEqual(['invoke allow_asset_path {"path":"/v/broken.mp4"}']);
  expect(note).toMatchObject({ w: 480, h: 270 });
  expect(note).not.toHaveProperty("thumbPath");
});

test("no media file: nothing granted, nothing written", async () => {
  answer({});
  for (const path of ["/p/notes.txt", "/p/my.pictures/README", "/p/x."]) {
    expect(await createMediaNote(path, "n", { x: 0, y: 0 })).toBeNull();
  }
  expect(fake.log).toEqual([]);
});

test("a refused grant fails the creation before anything is made", async () => {
  answer({ allow_asset_path: new Error("not allowed") });
  await expect(createMediaNote("/p/a.png", "n", { x: 0, y: 0 })).rejects.toThrow("not allowed");
  expect(fake.log).toEqual(['invoke allow_asset_path {"path":"/p/a.png"}']);
  expect(probe.size).not.toHaveBeenCalled();
});

test("an image the back end cannot decode is a 320 x 240 note without thumbnail and ratio", async () => {
  answer({ generate_image_thumb: new Error("decode failed") });
  const note = await createMediaNote("/p/bad.jpg", "n", { x: 0, y: 0 });
  expect(note).toMatchObject({ w: 320, h: 240, mime: "image/jpeg" });
  expect(note).not.toHaveProperty("thumbPath");
  expect(note).not.toHaveProperty("aspectRatio");
  expect(probe.size).not.toHaveBeenCalled();
  expect(warn.mock.calls.filter(([m]) => m === "thumb generation failed")).toHaveLength(1);
});

test("the media dialog: one file, the two filters, a title saying what it picks", async () => {
  dialog.open.mockResolvedValue("/p/a.png");
  expect(await pickMediaFile()).toBe("/p/a.png");
  expect(dialog.open).toHaveBeenCalledWith({
    title: "画像・動画ファイルを選択",
    multiple: false,
    filters: [
      { name: "Media", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp", "apng", "mp4", "webm", "ogv", "mov"] },
      { name: "All", extensions: ["*"] },
    ],
  });
  dialog.open.mockResolvedValue(null);
  expect(await pickMediaFile()).toBeNull();
});

const imageNote = (): NoteRecord => ({
  id: "n1", kind: "image", x: 1, y: 2, w: 400, h: 225, z: 1, mediaPath: "/old/a.png", mime: "image/png",
  thumbPath: "/t/n1.webp", aspectRatio: 16 / 9, missing: true, createdAt: 1, updatedAt: 1,
});

test("relink: a new picture, a new thumbnail under the same name, missing cleared, size and ratio kept", async () => {
  noteList.list = [imageNote()];
  dialog.open.mockResolvedValue("/new/b.JPG");
  answer({ generate_image_thumb: "/t/n1.webp" });
  expect(await relinkMediaNote(noteList.list[0])).toBe(true);
  expect(fake.log.slice(0, 2)).toEqual([
    'invoke allow_asset_path {"path":"/new/b.JPG"}',
    'invoke generate_image_thumb {"id":"n1","srcPath":"/new/b.JPG"}',
  ]);
  expect(noteList.list[0]).toMatchObject({ mediaPath: "/new/b.JPG", mime: "image/jpeg", thumbPath: "/t/n1.webp",
    missing: false, w: 400, h: 225, aspectRatio: 16 / 9 });
  expect(emit_to_windows).toHaveBeenCalledWith(["controller", "manager"], "pn:note-content-updated", {
    noteId: "n1", patch: { mediaPath: "/new/b.JPG", mime: "image/jpeg", thumbPath: "/t/n1.webp", missing: false },
  }, ["controller"]);
});

test.each([
  ["/v/clip.webm", 1],
  ["/p/notes.txt", 0],
  [null, 0],
])("relinking an image note to %s changes nothing", async (path, warnings) => {
  noteList.list = [imageNote()];
  dialog.open.mockResolvedValue(path);
  answer({});
  expect(await relinkMediaNote(noteList.list[0])).toBe(false);
  expect(fake.log).toEqual([]);
  expect(noteList.list[0]).toEqual(imageNote());
  const mismatch = warn.mock.calls.filter(([m]) => m === "relink kind mismatch: expected image, got video");
  expect(mismatch).toHaveLength(warnings);
});

test("a failed thumbnail keeps the old one and the relink goes through", async () => {
  noteList.list = [{ ...imageNote(), kind: "video", mediaPath: "/old/a.mp4", mime: "video/mp4" }];
  dialog.open.mockResolvedValue("/new/b.mov");
  answer({ save_thumb_bytes: new Error("disk full") });
  thumb.make.mockResolvedValue(webp);
  expect(await relinkMediaNote(noteList.list[0])).toBe(true);
  expect(noteList.list[0]).toMatchObject({ mediaPath: "/new/b.mov", mime: "video/quicktime", thumbPath: "/t/n1.webp", missing: false });
  expect(warn.mock.calls.filter(([m]) => m === "relink thumb regen failed")).toHaveLength(1);
});

test("a refused grant fails the relink and changes nothing", async () => {
  noteList.list = [imageNote()];
  dialog.open.mockResolvedValue("/new/b.png");
  answer({ allow_asset_path: new Error("no") });
  await expect(relinkMediaNote(noteList.list[0])).rejects.toThrow("no");
  expect(noteList.list[0]).toEqual(imageNote());
});
