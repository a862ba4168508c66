// The manager's own changes of the list that the controller carries out: a new note, and the
// removal of several.
import { send } from "../controller/shared/send";
import type { NoteRecord } from "../controller/shared/note_types";
import { appendNote, noteList } from "../controller/shared/note_list.svelte";

function ignore(): void {
  // fire and forget: the manager's list stands, and the controller acts on the message
}

/** Appends a new record and tells the controller, which saves it and gives it a window. */
export async function addNote(note: NoteRecord): Promise<void> {
  appendNote(note);
  await send("mgrAddNote", { note }).catch(ignore);
}

/** Bulk delete: removes the listed notes here, then tells all windows once; the controller deletes each in turn. */
export function removeNotes(noteIds: string[]): void {
  const ids = new Set(noteIds);
  noteList.list = noteList.list.filter((n) => !ids.has(n.id));
  send("mgrBulkRemove", { ids: noteIds }).catch(ignore);
}
