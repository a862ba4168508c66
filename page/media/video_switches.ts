// The three switches of a video note's bar. A flag that the record does not hold counts as on.
import type { NoteRecord } from "../controller/shared/note_types";

export type VideoFlag = "muted" | "loop" | "autoplay";

export const videoSwitches: readonly { flag: VideoFlag; title: string; on: string; off: string }[] = [
  { flag: "muted", title: "ミュート", on: "🔇", off: "🔊" },
  { flag: "loop", title: "ループ", on: "🔁", off: "➡" },
  { flag: "autoplay", title: "自動再生", on: "▶", off: "⏸" },
];

export function flagOn(note: Pick<NoteRecord, VideoFlag>, flag: VideoFlag): boolean {
  return note[flag] !== false;
}
