// Relinks an image or video note whose file has gone to a file of the same kind that the user picks.
import { commands } from "../platform";
import { patchNote } from "../controller/shared/tell";
import type { NoteRecord } from "../controller/shared/note_types";
import { saveVideoThumb } from "./create_media_note";
import { fileExtensionOf, mediaKindOf, mimeTypeOf } from "./media_types";
import { pickMediaFile } from "./pick_media_file";
import { makeVideoThumb } from "./video_thumb";

/** True when the note now shows the chosen file; false when cancelled or of the wrong kind. */
export async function relinkMediaNote(note: NoteRecord): Promise<boolean> {
  const path = await pickMediaFile();
  if (path === null) return false;
  const ext = fileExtensionOf(path);
  const kind = mediaKindOf(ext);
  if (!kind) return false;
  if (kind !== note.kind) {
    console.warn("relink kind mismatch: expected " + note.kind + ", got " + kind);
    return false;
  }
  await commands.allow_asset_path(path);
  let thumbPath = note.thumbPath;
  try {
    if (kind === "image") {
      thumbPath = await commands.generate_image_thumb(note.id, path);
    } else {
      const bytes = await makeVideoThumb(path);
      if (bytes) thumbPath = await saveVideoThumb(note.id, bytes);
    }
  } catch (e) {
    console.warn("relink thumb regen failed", e);
  }
  patchNote(note.id, { mediaPath: path, mime: mimeTypeOf(ext), thumbPath: thumbPath ?? null, missing: false });
  return true;
}
