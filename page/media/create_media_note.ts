// The record of a new image or video note, with its thumbnail. Adds nothing and opens nothing.
import { commands, local_file_url } from "../platform";
import { mediaNoteSize, type NoteRecord, type Point } from "../controller/shared/note_types";
import { fileExtensionOf, mediaKindOf, mimeTypeOf } from "./media_types";

export const mediaLoadTimeoutMs = 8000;
export const imageNoteLongSide = 400;
export const imageNoteFallbackSize = Object.freeze({ w: 320, h: 240 });

/** The natural size of a picture, read through the local-file address; null when unknown. */
export function probeImageSize(path: string): Promise<{ w: number; h: number } | null> {
  return new Promise((resolve) => {
    const img = new Image();
    let done = false;
    const finish = (size: { w: number; h: number } | null, error?: string) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (error) console.warn("image probe failed", error);
      img.removeAttribute("src");
      resolve(size);
    };
    const timer = setTimeout(() => finish(null, "image load timeout"), mediaLoadTimeoutMs);
    img.onload = () => {
      const w = img.naturalWidth;
      const h = img.naturalHeight;
      finish(w > 0 && h > 0 ? { w, h } : null);
    };
    img.onerror = () => finish(null, "image load failed");
    try {
      img.src = local_file_url(path);
    } catch (e) {
      finish(null, String(e));
    }
  });
}

function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

export function imageNoteSize(aspectRatio: number | undefined): { w: number; h: number } {
  if (aspectRatio === undefined || !(aspectRatio > 0)) return { ...imageNoteFallbackSize };
  if (aspectRatio >= 1) return { w: imageNoteLongSide, h: Math.max(1, roundHalfUp(imageNoteLongSide / aspectRatio)) };
  return { w: Math.max(1, roundHalfUp(imageNoteLongSide * aspectRatio)), h: imageNoteLongSide };
}

/**
 * The record of a new media note for `path`, or null when the file is no image or video. Rejects
 * when access to the file cannot be granted. Video thumbnails are not made yet.
 */
export async function createMediaNote(path: string, id: string, pos: Point): Promise<NoteRecord | null> {
  const ext = fileExtensionOf(path);
  const kind = mediaKindOf(ext);
  if (!kind) return null;
  await commands.allow_asset_path(path);
  let thumbPath: string | undefined;
  let aspectRatio: number | undefined;
  try {
    if (kind === "image") {
      thumbPath = await commands.generate_image_thumb(id, path);
      const size = await probeImageSize(path);
      if (size) aspectRatio = size.w / size.h;
    } else {
      throw new Error("no video frame grabber");
    }
  } catch (e) {
    console.warn("thumb generation failed", e);
  }
  const now = Date.now();
  const size = kind === "image" ? imageNoteSize(aspectRatio) : { w: mediaNoteSize.w, h: mediaNoteSize.h };
  return {
    id,
    kind,
    x: pos.x,
    y: pos.y,
    w: size.w,
    h: size.h,
    z: 1,
    mediaPath: path,
    mime: mimeTypeOf(ext),
    ...(thumbPath !== undefined ? { thumbPath } : {}),
    ...(aspectRatio !== undefined ? { aspectRatio } : {}),
    missing: false,
    muted: true,
    loop: kind === "video",
    autoplay: kind === "video",
    createdAt: now,
    updatedAt: now,
  };
}
