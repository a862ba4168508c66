// Acting on the whole set of note windows: bringing it in line with the list, showing, hiding.
import { commands, close_window, list_windows } from "../platform";
import { notePrefix } from "./shared/note_types";
import { noteList } from "./shared/note_list.svelte";
import { patchAndSave } from "./note_edits";
import { openNoteWindow } from "./note_windows";

/** Closes the windows of notes the list does not hold, then opens the missing ones. */
export async function syncNoteWindows(): Promise<void> {
  const windows = await list_windows();
  const labels = new Set(windows.map((w) => w.label));
  for (const w of windows) {
    if (!w.label.startsWith(notePrefix)) continue;
    const id = w.label.slice(notePrefix.length);
    // A window that cannot be closed is gone already, or goes with its own close request.
    if (!noteList.list.some((n) => n.id === id)) await close_window(w).catch(() => undefined);
  }
  for (const note of [...noteList.list]) {
    if (note.hidden === true) continue;
    if (!labels.has(notePrefix + note.id)) await openNoteWindow(note);
  }
}

export async function showAllNotes(): Promise<void> {
  for (const note of [...noteList.list]) if (note.hidden === true) patchAndSave(note.id, { hidden: false });
  await commands.set_all_notes_visibility(true);
  for (const note of [...noteList.list]) await openNoteWindow(note);
}

export async function hideAllNotes(): Promise<void> {
  for (const note of [...noteList.list]) if (note.hidden !== true) patchAndSave(note.id, { hidden: true });
  await commands.set_all_notes_visibility(false);
}
