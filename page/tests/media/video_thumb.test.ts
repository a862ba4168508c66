import { afterEach, beforeEach, expect, test, vi } from "vitest";

vi.mock("../../platform", () => ({ local_file_url: (path: string) => "http://127.0.0.1:1/local-file/k" + path }));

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
