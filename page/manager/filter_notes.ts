// The list the manager shows: the notes that pass the toolbar's filters and the sidebar's folder
// choice, in the chosen order.
import type { NoteKind, NoteRecord } from "../controller/shared/note_types";
import { noteDisplayName, noteTexts } from "./note_text";

export type SortKey = "updatedAt" | "createdAt" | "kind" | "name" | "z";
export const sortKeys: readonly SortKey[] = ["updatedAt", "createdAt", "kind", "name", "z"];
export type StateClass = "visible" | "hidden" | "missing";
export type KindFilter = Record<NoteKind, boolean>;
export type StateFilter = Record<StateClass, boolean>;

/** The sidebar's choice: all notes (null), notes without a folder, or one folder. */
export type FolderFilter = null | { unsorted: true } | { folder: string };

export interface ViewFilter {
  query: string;
  kinds: KindFilter;
  state: StateFilter;
  tag: string;
  sortKey: SortKey;
  sortDesc: boolean;
  folderFilter: FolderFilter;
}

export function isMediaNote(note: NoteRecord): boolean {
  return note.kind === "image" || note.kind === "video";
}

/**
 * A note's one state class. Only image and video notes can be missing: a text note that came
 * with `missing` from an import has no file to miss.
 */
export function stateClass(note: NoteRecord): StateClass {
  if (note.missing === true && isMediaNote(note)) return "missing";
  return note.hidden === true ? "hidden" : "visible";
}

/** The folder a note is in, or "" when it is unsorted. */
export function folderOf(note: NoteRecord): string {
  return typeof note.folder === "string" ? note.folder : "";
}

export function inFolderFilter(note: NoteRecord, filter: FolderFilter): boolean {
  if (filter === null) return true;
  if ("unsorted" in filter) return folderOf(note) === "";
  return folderOf(note) === filter.folder;
}

const collator = new Intl.Collator("ja");

function compareBy(key: SortKey): (a: NoteRecord, b: NoteRecord) => number {
  switch (key) {
    case "kind":
      return (a, b) => collator.compare(a.kind, b.kind);
    case "name":
      return (a, b) => collator.compare(noteDisplayName(a), noteDisplayName(b));
    default:
      return (a, b) => (Number(a[key]) || 0) - (Number(b[key]) || 0);
  }
}

export function filteredNotes(notes: readonly NoteRecord[], view: ViewFilter): NoteRecord[] {
  const q = view.query.trim().toLowerCase();
  const kept = notes.filter(
    (note) =>
      view.kinds[note.kind] === true &&
      view.state[stateClass(note)] === true &&
      inFolderFilter(note, view.folderFilter) &&
      (view.tag === "" || (Array.isArray(note.tags) && note.tags.includes(view.tag))) &&
      (q === "" || noteTexts(note).search.includes(q)),
  );
  const compare = compareBy(view.sortKey);
  // Array sort is stable: equal notes keep the list's order in both directions.
  return kept.sort(view.sortDesc ? (a, b) => compare(b, a) : compare);
}
