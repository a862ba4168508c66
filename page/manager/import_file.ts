// Which parts of an import file's JSON are note records: an object's `notes` list or a bare list,
// and of its elements those with the fields every window relies on. `schema` is not read.
import type { NoteRecord } from "../controller/shared/note_types";

const kinds = ["text", "image", "video", "embed"];
const numberFields = ["x", "y", "w", "h", "z", "createdAt", "updatedAt"] as const;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** True for an element with a text id, a known kind, the numbers and its kind's texts. */
export function isValidImportNote(element: unknown): element is NoteRecord {
  if (!isObject(element)) return false;
  if (typeof element.id !== "string") return false;
  if (typeof element.kind !== "string" || !kinds.includes(element.kind)) return false;
  if (!numberFields.every((key) => typeof element[key] === "number")) return false;
  if (element.kind === "image" || element.kind === "video")
    return typeof element.mediaPath === "string" && typeof element.mime === "string";
  if (element.kind === "embed") return typeof element.url === "string" && typeof element.videoId === "string";
  return true;
}

/** The accepted records in file order, or null when the value holds no note list. */
export function extractImportNotes(value: unknown): NoteRecord[] | null {
  if (typeof value !== "object" || value === null) return null;
  const list = isObject(value) && Array.isArray(value.notes) ? value.notes : Array.isArray(value) ? value : null;
  if (list === null) return null;
  return list.filter(isValidImportNote);
}
