// What the manager reads of a note, taken once per record. A patch replaces a note's record by a
// new object, so these never go stale; a keystroke or a one-note change then reads plain values
// instead of every note's observed fields.
import type { NoteRecord } from "../controller/shared/note_types";
import { noteDisplayName, noteSearchText } from "./note_text";

export type StateClass = "visible" | "hidden" | "missing";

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

/** The texts, which need the markup parsed, are taken when first asked for. */
export class NoteFacts {
  readonly kind: string;
  readonly state: StateClass;
  readonly folder: string;
  readonly tags: readonly unknown[];
  readonly updatedAt: number;
  readonly createdAt: number;
  readonly z: number;
  #search: string | null = null;

  constructor(readonly note: NoteRecord) {
    this.kind = note.kind;
    this.state = stateClass(note);
    this.folder = folderOf(note);
    this.tags = Array.isArray(note.tags) ? [...note.tags] : [];
    this.updatedAt = Number(note.updatedAt) || 0;
    this.createdAt = Number(note.createdAt) || 0;
    this.z = Number(note.z) || 0;
  }
  get search(): string {
    return (this.#search ??= noteSearchText(this.note));
  }
  get name(): string {
    return noteDisplayName(this.note);
  }
}

const facts = new WeakMap<object, NoteFacts>();

export function factsOf(note: NoteRecord): NoteFacts {
  let f = facts.get(note);
  if (!f) {
    f = new NoteFacts(note);
    facts.set(note, f);
  }
  return f;
}

/** Past this much markup a note's search text is left for the search to take when it needs it. */
export const warmMarkupLimit = 256 * 1024;

export function worthWarming(note: NoteRecord): boolean {
  return typeof note.contentHTML !== "string" || note.contentHTML.length <= warmMarkupLimit;
}

/**
 * Takes the search texts of the notes a few at a time between other work, so that the first
 * keystroke seldom has to parse them. A big note is left out: each of its edits makes a new
 * record, and parsing its whole text again after each would cost the web process that takes the
 * keys tens of milliseconds. Returns a stop.
 */
export function warmSearchTexts(notes: readonly NoteRecord[], perTurn = 250): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const turn = () => {
    const end = Math.min(notes.length, next + perTurn);
    for (; next < end; next++) if (worthWarming(notes[next])) void factsOf(notes[next]).search;
    timer = next < notes.length ? setTimeout(turn, 0) : null;
  };
  timer = setTimeout(turn, 0);
  return () => {
    if (timer !== null) clearTimeout(timer);
  };
}

