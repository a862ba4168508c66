// The controller's own changes of the list: told to the other windows as every window tells
// them, and saved.
import type { NoteRecord, Patch } from "./shared/note_types";
import { appendNote } from "./shared/note_list.svelte";
import { send } from "./shared/send";
import { patchNote } from "./shared/tell";
import { scheduleNotesSave } from "./note_store.svelte";

/** Drops a failed message to the manager: there may be no manager window. */
export function toManagerFailed(): void {
  // the manager reads the list afresh when it opens
}

/** `patchNote` of every window, then the save. */
export function patchAndSave(noteId: string, patch: Patch): Promise<void> {
  const sent = patchNote(noteId, patch);
  scheduleNotesSave();
  return sent;
}

/** Appends a new record, saves it and gives the manager its row. */
export async function addNote(note: NoteRecord): Promise<void> {
  appendNote(note);
  scheduleNotesSave();
  await send("storeNoteAdded", { note }).catch(toManagerFailed);
}
