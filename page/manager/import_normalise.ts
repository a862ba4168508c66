// An import file is outside input (another machine, another person, a hand edit): each record the
// file offers is made sound before it enters any list, or refused. Its id names thumbnail files
// and windows; its numbers place windows; its paths are shown and tested.
import { noteWindowMinSize, type NoteRecord } from "../controller/shared/note_types";
import { withSoundColour } from "../controller/shared/note_colour";
import { fileExtensionOf, mediaKindOf } from "../media/media_types";
import { storeRefusal } from "./record_measure";

const idPattern = /^[A-Za-z0-9_-]{1,128}$/;
/** Positions and sizes are held within this many logical pixels. */
export const geometryLimit = 100_000;
/** The range of times that a date can hold. */
const timeLimit = 8.64e15;
const aspectRange = { min: 1e-3, max: 1e3 };

const textFields = ["folder", "bgColor", "contentHTML", "mime", "mediaPath", "thumbPath", "caption", "url", "embedKind", "videoId", "title"];
const flagFields = ["hidden", "alwaysOnTop", "alwaysOnBottom", "clickThrough", "collapsed", "muted", "loop", "autoplay", "missing"];

const hold = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** An absolute path, without NUL, of a picture or video file by its extension. */
export function isMediaPath(path: unknown): path is string {
  return typeof path === "string" && path.startsWith("/") && !path.includes("\0") && mediaKindOf(fileExtensionOf(path)) !== null;
}

/** A path that names a file directly inside `dir` (not the folder itself, nothing below it). */
export function isFileIn(path: unknown, dir: string | null): path is string {
  if (typeof path !== "string" || !dir || path.includes("\0")) return false;
  const base = dir.replace(/\/+$/, "");
  if (!path.startsWith(base + "/")) return false;
  const name = path.slice(base.length + 1);
  return name !== "" && name !== "." && name !== ".." && !name.includes("/");
}

/**
 * The sound form of an accepted record, or null when it cannot be made sound. Refused: an id
 * outside [A-Za-z0-9_-]{1,128}, a number that is not finite, a stacking number or time out of
 * range, a picture or video note without a media file path, and a record that the store could
 * not take whole (`storeRefusal`: nesting deeper than the native reader reads, larger as JSON
 * than one bridge message carries; fields of other names are measured too). Held: positions to ±100,000, sizes from the
 * window minimum to 100,000, opacity to 0.2..1. Dropped (the field): known fields of the wrong
 * type, a thumbnail path outside the thumbnail folder, a media path of a note of another kind
 * that names no media file, a `bgColor` that is no colour. Other fields are kept as they are.
 * `missing` is not trusted: the caller tests the file.
 */
export function soundImportNote(record: NoteRecord, thumbDir: string | null): NoteRecord | null {
  if (!idPattern.test(record.id)) return null;
  const out: NoteRecord = { ...record };
  for (const key of ["x", "y", "w", "h", "z", "createdAt", "updatedAt"] as const)
    if (!Number.isFinite(out[key])) return null;
  out.x = hold(out.x, -geometryLimit, geometryLimit);
  out.y = hold(out.y, -geometryLimit, geometryLimit);
  out.w = hold(out.w, noteWindowMinSize.w, geometryLimit);
  out.h = hold(out.h, noteWindowMinSize.h, geometryLimit);
  if (Math.abs(out.z) > Number.MAX_SAFE_INTEGER) return null;
  if (Math.abs(out.createdAt) > timeLimit || Math.abs(out.updatedAt) > timeLimit) return null;

  for (const key of textFields) if (key in out && typeof out[key] !== "string") delete out[key];
  for (const key of flagFields) if (key in out && typeof out[key] !== "boolean") delete out[key];

  if ("opacity" in out) {
    if (typeof out.opacity === "number" && Number.isFinite(out.opacity)) out.opacity = hold(out.opacity, 0.2, 1);
    else delete out.opacity;
  }
  if ("aspectRatio" in out) {
    const r = out.aspectRatio;
    if (!(typeof r === "number" && r >= aspectRange.min && r <= aspectRange.max)) delete out.aspectRatio;
  }
  if ("tags" in out) {
    const tags = out.tags;
    if (!Array.isArray(tags) || !tags.every((t) => typeof t === "string")) delete out.tags;
    else out.tags = [...tags];
  }
  if ("thumbPath" in out && !isFileIn(out.thumbPath, thumbDir)) delete out.thumbPath;

  const media = out.kind === "image" || out.kind === "video";
  if (media && !(typeof out.mime === "string" && isMediaPath(out.mediaPath))) return null;
  if (!media) {
    if ("mediaPath" in out && !isMediaPath(out.mediaPath)) delete out.mediaPath;
    delete out.missing;
  }
  if (out.kind === "embed" && (typeof out.url !== "string" || typeof out.videoId !== "string")) return null;
  return storeRefusal(out) === null ? withSoundColour(out) : null;
}
