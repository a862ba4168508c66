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

export interface ViewFilter {
  query: string;
  kinds: KindFilter;
  state: StateFilter;
  tag: string;
  sortKey: SortKey;
  sortDesc: boolean;
  folderFilter: FolderFilter;
}

const collator = new Intl.Collator("ja");

type Entry = { note: NoteRecord; facts: NoteFacts };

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

export function filteredNotes(notes: readonly NoteRecord[], view: ViewFilter): NoteRecord[] {
  const q = view.query.trim().toLowerCase();
  // Plain copies: the view's records are observed, and each read of them costs.
  const kinds: Record<string, boolean> = { ...view.kinds };
  const state = { ...view.state };
  const { tag, folderFilter } = view;
  const kept: Entry[] = [];
  for (const note of notes) {
    const f = factsOf(note);
    if (
      kinds[f.kind] === true &&
      state[f.state] === true &&
      inFolder(f, folderFilter) &&
      (tag === "" || f.tags.includes(tag)) &&
      (q === "" || f.search.includes(q))
    )
      kept.push({ note, facts: f });
  }
  const compare = compareBy(view.sortKey);
  // Array sort is stable: equal notes keep the list's order in both directions.
  kept.sort(view.sortDesc ? (a, b) => compare(b.facts, a.facts) : (a, b) => compare(a.facts, b.facts));
  return kept.map((e) => e.note);
}
