import { describe, expect, test } from "vitest";
import { imageScaleSteps, scaleStepSize } from "../../media/image_scale";
import { imageNoteSize, thumbSeekTime, videoThumbSize } from "../../media/media_limits";
import { embedLabelText, fileLabelText } from "../../media/media_labels";
import { fileExtensionOf, fileNameOf, mediaKindOf, mimeTypeOf } from "../../media/media_types";
import { flagOn } from "../../media/video_switches";
import { isWebp } from "../../media/webp_encode";

describe("kind, MIME type, name and extension of a path", () => {
  test.each([
    ["C:\\Users\\me\\Pictures\\Photo.PNG", "Photo.PNG", "PNG", "image", "image/png"],
    ["/home/me/my.photos/README", "README", "", null, null],
    ["/home/me/.mp4", ".mp4", "mp4", "video", "video/mp4"],
    ["/v/clip.MOV", "clip.MOV", "MOV", "video", "video/quicktime"],
    ["/v/movie.ogv", "movie.ogv", "ogv", "video", "video/ogg"],
    ["/p/picture.apng", "picture.apng", "apng", "image", "image/apng"],
    ["/p/a.tar.JPEG", "a.tar.JPEG", "JPEG", "image", "image/jpeg"],
    ["/p/x.webm", "x.webm", "webm", "video", "video/webm"],
    ["/p/x.webp", "x.webp", "webp", "image", "image/webp"],
    ["/p/dots.", "dots.", "", null, null],
    ["/p/folder/", "", "", null, null],
    ["notes.txt", "notes.txt", "txt", null, null],
  ])("%s", (path, name, ext, kind, mime) => {
    expect(fileNameOf(path)).toBe(name);
    expect(fileExtensionOf(path)).toBe(ext);
    expect(mediaKindOf(ext)).toBe(kind);
    if (kind) expect(mimeTypeOf(ext)).toBe(mime);
  });

  test("a leading dot and upper case read alike", () => {
    for (const e of ["PNG", ".png", "png", ".Png"]) expect(mediaKindOf(e)).toBe("image");
    expect(mediaKindOf("..png")).toBeNull();
    expect(mimeTypeOf(".BMP")).toBe("image/bmp");
    expect(mimeTypeOf("gif")).toBe("image/gif");
  });
});

describe("image note size", () => {
  test.each([
    [1920, 1080, 400, 225],
    [1080, 1920, 225, 400],
    [400, 400, 400, 400],
    [3, 2, 400, 267],
    [4000, 1, 400, 1],
    [1, 4000, 1, 400],
  ])("%i x %i gives %i x %i", (w, h, nw, nh) => {
    expect(imageNoteSize(w / h)).toEqual({ w: nw, h: nh });
  });
  test("without a measured size", () => {
    expect(imageNoteSize(undefined)).toEqual({ w: 320, h: 240 });
  });
});

describe("video thumbnail frame", () => {
  test.each([
    [1920, 1080, 480, 270],
    [640, 480, 480, 360],
    [320, 240, 320, 240],
    [0, 0, 480, 270],
    [640, 0, 480, 270],
    [100, 1, 100, 1],
    [481, 3, 480, 3],
  ])("%i x %i gives %i x %i", (w, h, tw, th) => {
    expect(videoThumbSize(w, h)).toEqual({ w: tw, h: th });
  });
  test.each([
    [60, 1],
    [5, 0.5],
    [0, 0.2],
    [NaN, 0.2],
    [Infinity, 1],
  ])("a video of %s s is seen at %s s", (duration, t) => {
    expect(thumbSeekTime(duration)).toBeCloseTo(t, 10);
  });
});

describe("scale steps", () => {
  const step = (label: string) => imageScaleSteps.find((s) => s.label === label)!.factor;
  test("the eight steps in order", () => {
    expect(imageScaleSteps.map((s) => s.label)).toEqual(["25%", "50%", "75%", "100% (原寸)", "125%", "150%", "200%", "300%"]);
  });
  test.each([
    [1600, 900, "50%", 800, 450],
    [1600, 900, "100% (原寸)", 1600, 900],
    [1000, 800, "300%", 3000, 2400],
    [1000, 100, "25%", 250, 40],
    // 60 x 40 by itself, held to the window's minimum width of 120
    [200, 100, "25%", 120, 40],
    [3, 3, "75%", 120, 40],
    [201, 99, "50%", 120, 50],
  ])("%i x %i at %s gives %i x %i", (w, h, label, sw, sh) => {
    expect(scaleStepSize({ w, h }, step(label))).toEqual({ w: sw, h: sh });
  });
  test("nothing before the picture has loaded", () => {
    expect(scaleStepSize({ w: 0, h: 0 }, 1)).toBeNull();
    expect(scaleStepSize({ w: 10, h: 0 }, 1)).toBeNull();
  });
});

describe("video switches", () => {
  test.each([
    [{}, true],
    [{ muted: undefined }, true],
    [{ muted: true }, true],
    [{ muted: false }, false],
  ])("%o reads muted %s", (note, on) => {
    expect(flagOn(note, "muted")).toBe(on);
  });
  test("each flag on its own", () => {
    const note = { muted: false, autoplay: true };
    expect([flagOn(note, "muted"), flagOn(note, "loop"), flagOn(note, "autoplay")]).toEqual([false, true, true]);
  });
});

describe("labels", () => {
  test.each([
    [{ mediaPath: "/a/b/clip.webm", missing: false }, "clip.webm"],
    [{ mediaPath: "/a/b/clip.webm", missing: true }, "⚠ 欠損 — clip.webm"],
    [{ mediaPath: "C:\\x\\y.png" }, "y.png"],
  ])("file label of %o", (note, text) => expect(fileLabelText(note)).toBe(text));
  test.each([
    [{ url: "https://youtu.be/abc" }, "▶ https://youtu.be/abc"],
    [{ url: "https://youtu.be/abc", title: "曲" }, "▶ 曲"],
    [{}, "▶ "],
  ])("web-video label of %o", (note, text) => expect(embedLabelText(note)).toBe(text));
});

test("the WebP signature", () => {
  const bytes = (s: string) => new Uint8Array([...s].map((c) => c.charCodeAt(0)));
  expect(isWebp(bytes("RIFF\x10\0\0\0WEBPVP8 "))).toBe(true);
  expect(isWebp(bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"))).toBe(false);
  expect(isWebp(bytes("RIFF\0\0\0\0WAVE"))).toBe(false);
  expect(isWebp(bytes("RIFF"))).toBe(false);
});
