// The address of a note's thumbnail picture, for every place that shows one.
import { local_file_url } from "../platform";
import type { NoteRecord } from "../controller/shared/note_types";

// FNV-1a: a short stand-in for a path inside an address.
function shortHash(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return (h >>> 0).toString(36);
}

/**
 * The address of a note's thumbnail, or null. A relink writes the new picture under the same
 * path; the address names the media file too, so a page never shows the cached picture of the
 * file before (the local-file server ignores the query).
 */
export function thumbnailUrl(note: Pick<NoteRecord, "thumbPath" | "mediaPath">): string | null {
  if (!note.thumbPath) return null;
  return local_file_url(note.thumbPath) + "?v=" + shortHash(note.mediaPath ?? "");
}
