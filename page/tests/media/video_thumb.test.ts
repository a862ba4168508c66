import { afterEach, beforeEach, expect, test, vi } from "vitest";

vi.mock("../../platform", () => ({ local_file_url: (path: string) => "http://127.0.0.1:1/local-file/k" + path }));
vi.mock("../../media/webp_encode", () => ({ encodeCanvasWebp: async () => new Uint8Array([1]) }));

import { makeVideoThumb } from "../../media/video_thumb";
import { probeImageSize } from "../../media/probe_image_size";

// jsdom has no media pipeline.
beforeEach(() => void vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {}));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test("a video that neither loads nor fails gives up after 8 s and lets go of the file", async () => {
  vi.useFakeTimers();
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const created: HTMLVideoElement[] = [];
  const make = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
    const el = make(tag);
    if (tag === "video") created.push(el as HTMLVideoElement);
    return el;
  }) as typeof document.createElement);
  let result: unknown = "pending";
  void makeVideoThumb("/v/fifo.webm").then((r) => (result = r));
  await vi.advanceTimersByTimeAsync(7999);
  expect(result).toBe("pending");
  expect(created[0].getAttribute("src")).toContain("/v/fifo.webm");
  await vi.advanceTimersByTimeAsync(1);
  expect(result).toBeNull();
  expect(warn).toHaveBeenCalledWith("video thumb failed", new Error("video metadata timeout"));
  expect(created[0].hasAttribute("src")).toBe(false);
});

test("a video that fails to load gives up at once", async () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const make = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
    const el = make(tag);
    if (tag === "video") queueMicrotask(() => el.dispatchEvent(new Event("error")));
    return el;
  }) as typeof document.createElement);
  expect(await makeVideoThumb("/v/not-a-video.mp4")).toBeNull();
  expect(warn).toHaveBeenCalledWith("video thumb failed", new Error("video load failed"));
});

test("a picture that never loads is given up after 8 s", async () => {
  vi.useFakeTimers();
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  let result: unknown = "pending";
  void probeImageSize("/p/slow.png").then((r) => (result = r));
  await vi.advanceTimersByTimeAsync(8000);
  expect(result).toBeNull();
  expect(warn).toHaveBeenCalledWith("image probe failed", "image load timeout");
});

test("a video whose size is known only after its metadata and seek is drawn at that size", async () => {
  const drawn: number[][] = [];
  const make = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
    const el = make(tag);
    if (tag === "canvas") {
      const context = { drawImage: (_v: unknown, _x: number, _y: number, w: number, h: number) => drawn.push([w, h]) };
      (el as HTMLCanvasElement).getContext = (() => context) as unknown as HTMLCanvasElement["getContext"];
    }
    if (tag === "video") {
      // As a loaded player tells it: metadata and the seek first, the frame and its size after.
      const state = { ready: 1, width: 0, height: 0 };
      Object.defineProperty(el, "readyState", { get: () => state.ready });
      Object.defineProperty(el, "videoWidth", { get: () => state.width });
      Object.defineProperty(el, "videoHeight", { get: () => state.height });
      Object.defineProperty(el, "duration", { get: () => 2 });
      setTimeout(() => el.dispatchEvent(new Event("loadedmetadata")), 10);
      setTimeout(() => el.dispatchEvent(new Event("seeked")), 20);
      setTimeout(() => {
        Object.assign(state, { ready: 2, width: 320, height: 180 });
        el.dispatchEvent(new Event("loadeddata"));
      }, 300);
    }
    return el;
  }) as typeof document.createElement);
  expect(await makeVideoThumb("/v/late-size.webm")).toEqual(new Uint8Array([1]));
  expect(drawn).toEqual([[320, 180]]);
});
