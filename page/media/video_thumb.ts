// A video's thumbnail: one frame, at most 480 px wide, as WebP bytes. Every wait is bounded, so a
// file that never loads (a pipe, a truncated or mislabelled file) cannot hold a creation up.
import { local_file_url } from "../platform";
import { mediaLoadTimeoutMs, seekWaitMs, thumbSeekTime, videoThumbQuality, videoThumbSize } from "./media_limits";
import { encodeCanvasWebp } from "./webp_encode";

/** Resolves on `ok`, rejects on "error" with `failure`, or after `ms` with `timeout`. */
function waitForEvent(video: HTMLVideoElement, ok: string, ms: number, failure: string, timeout: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const finish = (error?: string) => {
      clearTimeout(timer);
      video.removeEventListener(ok, onOk);
      video.removeEventListener("error", onError);
      if (error) reject(new Error(error));
      else resolve();
    };
    const onOk = () => finish();
    const onError = () => finish(failure);
    const timer = setTimeout(() => finish(timeout), ms);
    video.addEventListener(ok, onOk);
    video.addEventListener("error", onError);
  });
}

/** Resolves when the seek is done, or after `ms` in any case. */
function waitForSeek(video: HTMLVideoElement, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const finish = () => {
      clearTimeout(timer);
      video.removeEventListener("seeked", finish);
      video.removeEventListener("error", finish);
      resolve();
    };
    const timer = setTimeout(finish, ms);
    video.addEventListener("seeked", finish);
    video.addEventListener("error", finish);
  });
}

/** Resolves once a frame is decoded and the video's size is known, or after `ms` in any case: under
 * load the player can tell of its metadata or finish a seek before either is so. */
function waitForFrame(video: HTMLVideoElement, ms: number): Promise<void> {
  const events = ["loadeddata", "resize", "canplay", "seeked", "timeupdate", "error"];
  const ready = () => video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && video.videoWidth > 0;
  return new Promise((resolve) => {
    if (ready()) return resolve();
    const finish = () => {
      clearTimeout(timer);
      for (const e of events) video.removeEventListener(e, check);
      resolve();
    };
    const check = () => {
      if (ready() || video.error) finish();
    };
    const timer = setTimeout(finish, ms);
    for (const e of events) video.addEventListener(e, check);
  });
}

/** WebP bytes of one frame of the video file, or null. Never rejects. */
export async function makeVideoThumb(path: string): Promise<Uint8Array | null> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  try {
    const loaded = waitForEvent(video, "loadedmetadata", mediaLoadTimeoutMs, "video load failed", "video metadata timeout");
    video.src = local_file_url(path);
    await loaded;
    const seeked = waitForSeek(video, seekWaitMs);
    video.currentTime = thumbSeekTime(video.duration);
    await seeked;
    await waitForFrame(video, seekWaitMs);
    const { w, h } = videoThumbSize(video.videoWidth, video.videoHeight);
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(video, 0, 0, w, h);
    return await encodeCanvasWebp(canvas, videoThumbQuality);
  } catch (e) {
    console.warn("video thumb failed", e);
    return null;
  } finally {
    // Lets go of the file.
    video.removeAttribute("src");
    video.load();
  }
}
