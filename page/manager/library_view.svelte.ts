// The manager's view of its note list: the view state (filters, sort, folder choice, selection)
// and the values derived from it and the list. Recomputed whenever anything they read changes;
// each note's texts are cached, so a keystroke never re-parses a note.
import { SvelteSet } from "svelte/reactivity";
import type { NoteRecord } from "../controller/shared/note_types";
import { folderList } from "./manager_store.svelte";
import { noteList } from "../controller/shared/note_list.svelte";
import {
  sortedNotes,
  sortKeys,
  type FolderFilter,
  type KindFilter,
  type SortKey,
  type StateFilter,
} from "./filter_notes";
import { ShownList } from "./shown_list";
import { folderCounts, missingCount } from "./library_counts";
import { collectAllFolders, collectAllTags } from "./folders";
import { selectAllState, toggleSelection } from "./selection";

export interface ToolbarChange {
  query?: string;
  kinds?: KindFilter;
  state?: StateFilter;
  tag?: string;
  sortKey?: SortKey;
  sortDesc?: boolean;
}

export class LibraryView {
  query = $state("");
  kinds: KindFilter = $state({ text: true, image: true, video: true, embed: true });
  state: StateFilter = $state({ visible: true, hidden: true, missing: true });
  tag = $state("");
  sortKey: SortKey = $state("updatedAt");
  sortDesc = $state(true);
  folderFilter: FolderFilter = $state(null);
  /** Selected ids in the order they were added. */
  readonly selection = new SvelteSet<string>();
  anchor: string | null = $state(null);

  // One plain copy of the list per change: the values below then read one observed value, not
  // every note of the list.
  readonly notes: NoteRecord[] = $derived([...noteList.list]);
  readonly allTags = $derived(collectAllTags(this.notes));
  readonly allFolders = $derived(collectAllFolders(folderList.list, this.notes));
  readonly counts = $derived(folderCounts(this.notes, this.allFolders));
  readonly missingCount = $derived(missingCount(this.notes));
  readonly sorted: NoteRecord[] = $derived(sortedNotes(this.notes, this.sortKey, this.sortDesc));
  readonly #shownList = new ShownList();
  readonly shown: NoteRecord[] = $derived(
    this.#shownList.of(this.sorted, {
      query: this.query,
      kinds: this.kinds,
      state: this.state,
      tag: this.tag,
      folderFilter: this.folderFilter,
    }),
  );
  readonly selectedNotes: NoteRecord[] = $derived.by(() => {
    if (this.selection.size === 0) return [];
    const ids = new Set(this.selection);
    return this.notes.filter((n) => ids.has(n.id));
  });
  /** Changes with the search, a filter, the folder choice or the sort, and with nothing else. */
  readonly listChoice = $derived(
    JSON.stringify([this.query, this.kinds, this.state, this.tag, this.sortKey, this.sortDesc, this.folderFilter]),
  );
  readonly selectAll = $derived(selectAllState(this.selection.size, this.shown.length));

  applyToolbarChange(change: ToolbarChange): void {
    if ("query" in change && typeof change.query === "string") this.query = change.query;
    if ("tag" in change && typeof change.tag === "string") this.tag = change.tag;
    if (change.kinds) this.kinds = change.kinds;
    if (change.state) this.state = change.state;
    if (change.sortKey && sortKeys.includes(change.sortKey)) this.sortKey = change.sortKey;
    if (typeof change.sortDesc === "boolean") this.sortDesc = change.sortDesc;
  }

  toggleSelection(id: string, extend: boolean): void {
    this.anchor = toggleSelection(this.selection, this.anchor, id, extend, this.shown.map((n) => n.id));
  }

  selectAllShown(): void {
    this.selection.clear();
    for (const note of this.shown) this.selection.add(note.id);
  }

  clearSelection(): void {
    this.selection.clear();
    this.anchor = null;
  }

  /** A note that left the list leaves the selection too. */
  forget(id: string): void {
    this.selection.delete(id);
  }
}
