// New text and media notes made by the controller: added to the list, then given a window.
import { createMediaNote } from "../media/create_media_note";
import { pickMediaFile } from "../media/pick_media_file";
import { mediaNoteSize } from "./shared/note_types";
import { newNoteId } from "./shared/note_list.svelte";
import { addNote } from "./note_edits";
import { openNoteWindow } from "./note_windows";
import { makeTextNote, randomCenter } from "./shared/placement";

export async function newTextNote(): Promise<void> {
  const note = makeTextNote();
  void addNote(note);
  await openNoteWindow(note);
}

export async function newMediaNoteFromPath(path: string): Promise<void> {
  const id = newNoteId();
  const pos = randomCenter(mediaNoteSize.w, mediaNoteSize.h);
  const note = await createMediaNote(path, id, pos);
  if (!note) return;
  void addNote(note);
  await openNoteWindow(note);
}

export async function newMediaNoteFromDialog(): Promise<void> {
  const path = await pickMediaFile();
  if (path === null) return;
  await newMediaNoteFromPath(path);
}
