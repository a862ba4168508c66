// The sidebar's counts and the header's missing count, over the whole note list.
import type { NoteRecord } from "../controller/shared/note_types";
import { factsOf } from "./note_facts";

/** All notes, the unsorted ones and those of each folder, kept apart from any folder's name. */
export interface FolderCounts {
  all: number;
  unsorted: number;
  folders: Map<string, number>;
}

export function folderCounts(notes: readonly NoteRecord[], allFolders: readonly string[]): FolderCounts {
  const folders = new Map<string, number>();
  for (const name of allFolders) folders.set(name, 0);
  let unsorted = 0;
  for (const note of notes) {
    const { folder } = factsOf(note);
    if (folder === "") unsorted++;
    else folders.set(folder, (folders.get(folder) ?? 0) + 1);
  }
  return { all: notes.length, unsorted, folders };
}

/** Image and video notes whose file was not found at the last load. */
export function missingCount(notes: readonly NoteRecord[]): number {
  let n = 0;
  for (const note of notes) if (factsOf(note).state === "missing") n++;
  return n;
}
