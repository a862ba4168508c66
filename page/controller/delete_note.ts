// Deleting a note in the controller: the record, its window, its thumbnails, the save and the
// manager's row.
import { commands } from "../platform";
import { scheduleNotesSave, setNotesInStore } from "./note_store.svelte";
import { dropNote, holdsNote } from "./shared/note_list.svelte";
import { send } from "./shared/send";
import { toManagerFailed } from "./note_edits";
import { retireNoteWindow } from "./note_windows";

export interface DeleteOptions {
  /** Tell the manager "pn:store-note-removed" (the manager's own removals need not be told). */
  notifyManager?: boolean;
}

/**
 * Deletes one note: the record, then its window, then its thumbnail files, the save and the
 * manager's row. A note re-added under the same id while this runs (a replacing import) is never
 * touched: its thumbnails are kept, the manager is not told, and it gets its window once the old
 * one is gone.
 */
export async function deleteNote(noteId: string, options: DeleteOptions = {}): Promise<void> {
  if (!dropNote(noteId)) return;
  setNotesInStore().catch((e) => console.error("notes store set failed", e));
  scheduleNotesSave();
  await letNoteGo(noteId, options);
}

/**
 * What follows a note whose record has left the list: its window goes, then, once it is gone, its
 * thumbnail files (unless a note of that id is in the list again, which keeps them) and the
 * manager's row.
 */
export async function letNoteGo(noteId: string, options: DeleteOptions = {}): Promise<void> {
  await retireNoteWindow(noteId);
  if (!holdsNote(noteId)) {
    try {
      await commands.delete_thumb(noteId);
    } catch {
      // a thumbnail left behind costs only disk space; the note is gone either way
    }
  }
  if (options.notifyManager !== false && !holdsNote(noteId)) await send("storeNoteRemoved", { id: noteId }).catch(toManagerFailed);
}
