// The record of a new image or video note, with its thumbnail. Adds nothing and opens nothing.
import { commands } from "../platform";
import { mediaNoteSize, type NoteRecord, type Point } from "../controller/shared/note_types";
import { imageNoteSize } from "./media_limits";
import { fileExtensionOf, mediaKindOf, mimeTypeOf } from "./media_types";
import { probeImageSize } from "./probe_image_size";
import { makeVideoThumb } from "./video_thumb";

/** Writes a video frame's WebP bytes as the note's thumbnail; answers its path. */
export function saveVideoThumb(id: string, bytes: Uint8Array): Promise<string> {
  return commands.save_thumb_bytes(id, Array.from(bytes), "webp");
}

/**
 * The record of a new media note for `path`, or null when the file is no image or video. Rejects
 * when the file cannot be opened to the page.
 */
export async function createMediaNote(path: string, id: string, pos: Point): Promise<NoteRecord | null> {
  const ext = fileExtensionOf(path);
  const kind = mediaKindOf(ext);
  // Nothing is granted for a file that is no media file.
  if (!kind) return null;
  // The size probe and the video frame read the file through its local-file address.
  await commands.allow_asset_path(path);
  let thumbPath: string | undefined;
  let aspectRatio: number | undefined;
  try {
    if (kind === "image") {
      thumbPath = await commands.generate_image_thumb(id, path);
      const size = await probeImageSize(path);
      if (size) aspectRatio = size.w / size.h;
    } else {
      const bytes = await makeVideoThumb(path);
      if (bytes) thumbPath = await saveVideoThumb(id, bytes);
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
