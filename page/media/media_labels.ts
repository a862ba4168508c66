// The texts of a media note's bar label.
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
