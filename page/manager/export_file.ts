// The export file: every note of the manager's list in one JSON text, and its default name.
import type { NoteRecord } from "../controller/shared/note_types";

export const exportSchemaVersion = 1;

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The local date and time as "YYYYMMDD-HHMM". */
export function exportFileTimestamp(at: Date): string {
  const date = `${String(at.getFullYear()).padStart(4, "0")}${twoDigits(at.getMonth() + 1)}${twoDigits(at.getDate())}`;
  return `${date}-${twoDigits(at.getHours())}${twoDigits(at.getMinutes())}`;
}

/** The name that the save dialog proposes. */
export function exportFileName(at: Date): string {
  return `pinora-notes-${exportFileTimestamp(at)}.json`;
}

/**
 * The file's text: `schema`, `exportedAt` and `notes` in this order, two-space indent, text other
 * than ASCII as it is, no line feed at the end. Fields without a value drop out.
 */
export function exportFileText(notes: readonly NoteRecord[], exportedAt: number): string {
  return JSON.stringify({ schema: exportSchemaVersion, exportedAt, notes }, null, 2);
}
