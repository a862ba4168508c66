// The list the manager shows: the notes that pass the toolbar's filters and the sidebar's folder
// choice, in the chosen order.
import type { NoteKind, NoteRecord } from "../controller/shared/note_types";
import { factsOf, type NoteFacts, type StateClass } from "./note_facts";

export type SortKey = "updatedAt" | "createdAt" | "kind" | "name" | "z";
export const sortKeys: readonly SortKey[] = ["updatedAt", "createdAt", "kind", "name", "z"];
export type KindFilter = Record<NoteKind, boolean>;
export type StateFilter = Record<StateClass, boolean>;

/** The sidebar's choice: all notes (null), notes without a folder, or one folder. */
export type FolderFilter = null | { unsorted: true } | { folder: string };

/** What narrows the list; the order is chosen apart from it. */
export interface ShownFilter {
  query: string;
  kinds: KindFilter;
  state: StateFilter;
  tag: string;
  folderFilter: FolderFilter;
}

export interface ViewFilter extends ShownFilter {
  sortKey: SortKey;
  sortDesc: boolean;
}

const collator = new Intl.Collator("ja");

function compareBy(key: SortKey): (a: NoteFacts, b: NoteFacts) => number {
  switch (key) {
    case "kind":
      return (a, b) => collator.compare(a.kind, b.kind);
    case "name":
      return (a, b) => collator.compare(a.name, b.name);
    default:
      return (a, b) => a[key] - b[key];
  }
}

function inFolder(f: NoteFacts, filter: FolderFilter): boolean {
  if (filter === null) return true;
  if ("unsorted" in filter) return f.folder === "";
  return f.folder === filter.folder;
}

/**
 * Every note in the chosen order. The order does not depend on the filters, so a keystroke of the
 * search only filters this list (which keeps its order) and never sorts again.
 */
export function sortedNotes(notes: readonly NoteRecord[], sortKey: SortKey, sortDesc: boolean): NoteRecord[] {
  const entries = notes.map((note) => ({ note, facts: factsOf(note) }));
  const compare = compareBy(sortKey);
  // Array sort is stable: equal notes keep the list's order in both directions.
  entries.sort(sortDesc ? (a, b) => compare(b.facts, a.facts) : (a, b) => compare(a.facts, b.facts));
  return entries.map((e) => e.note);
}

/** The text a query looks for in the notes' search texts. */
export function searchQuery(query: string): string {
  return query.trim().toLowerCase();
}

/** The notes of `notes` that pass the filters, in their order. */
export function shownNotes(notes: readonly NoteRecord[], filter: ShownFilter): NoteRecord[] {
  const q = searchQuery(filter.query);
  // Plain copies: the view's records are observed, and each read of them costs.
  const kinds: Record<string, boolean> = { ...filter.kinds };
  const state = { ...filter.state };
  const { tag, folderFilter } = filter;
  const kept: NoteRecord[] = [];
  for (const note of notes) {
    const f = factsOf(note);
    if (
      kinds[f.kind] === true &&
      state[f.state] === true &&
      inFolder(f, folderFilter) &&
      (tag === "" || f.tags.includes(tag)) &&
      (q === "" || f.search.includes(q))
    )
      kept.push(note);
  }
  return kept;
}

export function filteredNotes(notes: readonly NoteRecord[], view: ViewFilter): NoteRecord[] {
  return shownNotes(sortedNotes(notes, view.sortKey, view.sortDesc), view);
}
