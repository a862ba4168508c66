// The list the manager shows, kept from one search keystroke to the next. A query that only adds
// to the last one (the rest of the filter and the ordered notes the same) can match only notes
// that the last one matched, so only those are looked at; and a list of the same records as the
// last is the last itself, so that nothing the view built from it is built again.
import type { NoteRecord } from "../controller/shared/note_types";
import { searchQuery, shownNotes, type ShownFilter } from "./filter_notes";

function sameNarrowing(a: ShownFilter, b: ShownFilter): boolean {
  const sameFields = (x: Record<string, boolean>, y: Record<string, boolean>) =>
    Object.keys(x).length === Object.keys(y).length && Object.keys(x).every((k) => x[k] === y[k]);
  const folder = (f: ShownFilter["folderFilter"]) => (f === null ? null : "unsorted" in f ? true : f.folder);
  return (
    a.tag === b.tag &&
    folder(a.folderFilter) === folder(b.folderFilter) &&
    sameFields(a.kinds, b.kinds) &&
    sameFields(a.state, b.state)
  );
}

function sameRecords(a: readonly NoteRecord[], b: readonly NoteRecord[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export class ShownList {
  #notes: readonly NoteRecord[] | null = null;
  #filter: ShownFilter | null = null;
  #shown: NoteRecord[] = [];

  /** `shownNotes(notes, filter)`, or the last list when it holds the same records. */
  of(notes: readonly NoteRecord[], filter: ShownFilter): NoteRecord[] {
    // Plain copies: the view's records are observed, and each read of them costs.
    const own: ShownFilter = { ...filter, kinds: { ...filter.kinds }, state: { ...filter.state } };
    const last = this.#filter;
    const narrower =
      last !== null &&
      notes === this.#notes &&
      sameNarrowing(own, last) &&
      searchQuery(own.query).includes(searchQuery(last.query));
    const next = shownNotes(narrower ? this.#shown : notes, own);
    this.#notes = notes;
    this.#filter = own;
    if (!sameRecords(next, this.#shown)) this.#shown = next;
    return this.#shown;
  }
}
