// What a note row shows besides the note's name: its age, its geometry and its thumbnail.
import type { NoteRecord } from "../controller/shared/note_types";
import { plainVideoId } from "../media/youtube";

const minute = 60_000;
const hour = 3_600_000;
const day = 86_400_000;

/** The age of the last change, in whole minutes, hours or days; a future time is "just now". */
export function rowAgeText(updatedAt: number, now: number = Date.now()): string {
  const d = now - updatedAt;
  if (!(d >= minute)) return "たった今";
  if (d < hour) return `${Math.floor(d / minute)}分前`;
  if (d < day) return `${Math.floor(d / hour)}時間前`;
  return `${Math.floor(d / day)}日前`;
}

/** Halves go to the larger number, negative ones included (-3.5 shows -3). */
function rounded(v: unknown): number {
  return Math.floor((Number(v) || 0) + 0.5);
}

export function geometryText(note: Pick<NoteRecord, "x" | "y" | "w" | "h">): string {
  return `${rounded(note.w)}×${rounded(note.h)} @ (${rounded(note.x)}, ${rounded(note.y)})`;
}

/** The provider's still of a web video, or null for an id that cannot be one path segment. */
export function youtubeListThumbUrl(videoId: unknown): string | null {
  const id = plainVideoId(videoId);
  return id === null ? null : `https://i.ytimg.com/vi/${encodeURIComponent(id)}/mqdefault.jpg`;
}
