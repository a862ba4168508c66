// Tags and folders: the lists the manager offers, and the stored folder names (store key
// "folders"), which only the manager reads or changes.
import type { NoteRecord } from "../controller/shared/note_types";
import { folderList, saveFolderList } from "./manager_store.svelte";
import { factsOf } from "./note_facts";

/** Names the sidebar's fixed entries stand for; no folder may take them. */
export const reservedFolderNames: readonly string[] = ["__all__", "__unsorted__"];

export function isReservedFolderName(name: string): boolean {
  return reservedFolderNames.includes(name.trim());
}

/** Plain code-unit order, not the locale's. */
function codeUnitSorted(names: Iterable<string>): string[] {
  return [...new Set(names)].sort();
}

export function collectAllTags(notes: readonly NoteRecord[]): string[] {
  const tags: string[] = [];
  for (const note of notes) for (const tag of factsOf(note).tags) if (typeof tag === "string") tags.push(tag);
  return codeUnitSorted(tags);
}

export function collectAllFolders(stored: readonly string[], notes: readonly NoteRecord[]): string[] {
  const names = [...stored];
  for (const note of notes) {
    const { folder } = factsOf(note);
    if (folder !== "") names.push(folder);
  }
  return codeUnitSorted(names);
}

function saveFolders(): void {
  saveFolderList().catch((e) => console.error("folders save failed", e));
}

/** Adds a trimmed name to the stored list and saves it; an empty or known name changes nothing. */
export function addFolder(name: string): void {
  const trimmed = name.trim();
  if (trimmed === "" || folderList.list.includes(trimmed)) return;
  folderList.list = codeUnitSorted([...folderList.list, trimmed]);
  saveFolders();
}

/** Removes a name (exact) from the stored list and saves it; an unknown name changes nothing. */
export function removeFolder(name: string): void {
  if (!folderList.list.includes(name)) return;
  folderList.list = folderList.list.filter((n) => n !== name);
  saveFolders();
}
