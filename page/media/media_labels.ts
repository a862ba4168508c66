// The texts of a media note's bar label, and the address of a note's thumbnail.
import { local_file_url } from "../platform";
import type { NoteRecord } from "../controller/shared/note_types";
import { fileNameOf } from "./media_types";

/** The file label of an image or video note. */
export function fileLabelText(note: Pick<NoteRecord, "mediaPath" | "missing">): string {
  const name = fileNameOf(note.mediaPath ?? "");
  return note.missing === true ? "⚠ 欠損 — " + name : name;
}

/** The label of a web-video note. */
export function embedLabelText(note: Pick<NoteRecord, "title" | "url">): string {
  return "▶ " + (note.title || note.url || "");
}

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
