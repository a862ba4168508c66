// This window's copy of the note list (the replica every window keeps): the list, where each note
// stands in it, and the changes made to it. Who is told of a change, and who saves, is each
// role's own business.
import { isNoteRecord, type NoteRecord, type Patch, type TextSplice } from "./note_types";
import { TextPieces } from "./text_pieces";
import { withSoundColour } from "./note_colour";

/**
 * This window's observable copy of the note list. The list and its records are plain values, never
 * changed in place: each change puts a new list (and a new record for a changed note), so a pass
 * over thousands of notes reads plain objects, not reactive proxies.
 */
class NoteListHolder {
  list: NoteRecord[] = $state.raw([]);
}
export const noteList = new NoteListHolder();
/** A key without a value travels as nothing in JSON: it is sent, and applied, as null (removal). */
export function normalizePatch(patch: Patch): Patch {
  const out: Patch = {};
  for (const [key, value] of Object.entries(patch ?? {})) out[key] = value === undefined ? null : value;
  return out;
}

// Where each id stands in the list: a bulk change of thousands of notes then finds each note at
// once instead of searching the whole list per id. The places belong to one list; another list
// (replaced, or a note added or removed elsewhere) is indexed afresh, in one pass, when asked.
let indexedList: NoteRecord[] | null = null;
const placeOf = new Map<string, number>();

function indexOfNote(noteId: string): number {
  const list = noteList.list;
  const cached = list === indexedList ? placeOf.get(noteId) : undefined;
  if (cached !== undefined && list[cached]?.id === noteId) return cached;
  if (list === indexedList && cached === undefined && placeOf.size === list.length) return -1;
  indexedList = list;
  placeOf.clear();
  for (let i = 0; i < list.length; i++) if (!placeOf.has(list[i].id)) placeOf.set(list[i].id, i);
  return placeOf.get(noteId) ?? -1;
}

/** Puts a list whose notes stand where they stood (records replaced in place): the places hold. */
function putSamePlaces(next: NoteRecord[]): void {
  const keep = noteList.list === indexedList;
  noteList.list = next;
  if (keep) indexedList = next;
}

/** The record patched: the old fields, the patch over them (null removes), `updatedAt` set. */
function patched(note: NoteRecord, patch: Patch, now: number): NoteRecord {
  const next: NoteRecord = { ...note };
  for (const [key, value] of Object.entries(patch ?? {})) {
    if (key === "id") continue; // an id never changes
    if (value === null || value === undefined) delete next[key];
    else next[key] = value;
  }
  next.updatedAt = now;
  return next;
}

/** Appends a record to this window's list. */
export function appendNote(note: NoteRecord): void {
  const list = noteList.list;
  const keep = list === indexedList;
  noteList.list = [...list, note];
  if (keep) {
    indexedList = noteList.list;
    if (!placeOf.has(note.id)) placeOf.set(note.id, list.length);
  }
}

/** Removes the record `noteId` from this window's list; false when it holds none. */
export function dropNote(noteId: string): boolean {
  const index = indexOfNote(noteId);
  if (index < 0) return false;
  splicedMarkup.delete(noteId);
  noteList.list = noteList.list.filter((_, i) => i !== index);
  return true;
}

export function findNote(noteId: string): NoteRecord | undefined {
  const index = indexOfNote(noteId);
  return index < 0 ? undefined : noteList.list[index];
}

export function holdsNote(noteId: string): boolean {
  return indexOfNote(noteId) >= 0;
}

/**
 * Replaces the record `noteId` in this window's list by the old fields, the patch over them
 * (a null value removes the field) and `updatedAt` now. An id the list does not hold: nothing.
 */
export function applyNotePatch(noteId: string, patch: Patch): void {
  const index = indexOfNote(noteId);
  if (index < 0) return;
  const next = noteList.list.slice();
  next[index] = patched(next[index], patch, Date.now());
  putSamePlaces(next);
}

// The markup of each note that splices changed here, held in pieces (text_pieces.ts): the next
// splice then copies none of it. They stand for the record's markup only while it is the very
// string they made (compared as the same string, which the engine does without reading it).
const splicedMarkup = new Map<string, TextPieces>();

/**
 * Makes the splice in this window's copy of the note's `contentHTML` (and sets `updatedAt`).
 * Answers the new markup; null when the copy is not the text the splice was made from, or the
 * list holds no such note.
 */
export function applyNoteSplice(noteId: string, splice: TextSplice): string | null {
  const index = indexOfNote(noteId);
  if (index < 0) return null;
  const text = noteList.list[index].contentHTML;
  if (typeof text !== "string") return null;
  let pieces = splicedMarkup.get(noteId);
  if (!pieces || pieces.text !== text) pieces = new TextPieces(text);
  if (!pieces.splice(splice)) return null;
  splicedMarkup.set(noteId, pieces);
  applyNotePatch(noteId, { contentHTML: pieces.text });
  return pieces.text;
}

/** A part of `text`, the note's markup in this window's copy: read from its pieces when a splice made it. */
export function markupPart(noteId: string, text: string, from: number, to: number): string {
  const pieces = splicedMarkup.get(noteId);
  return pieces && pieces.text === text ? pieces.slice(from, to) : text.slice(from, to);
}

/** `applyNotePatch` for every listed note, in one pass; a payload that is not a list changes nothing. */
export function applyToNotes(noteIds: unknown, patch: Patch): void {
  if (!Array.isArray(noteIds)) return;
  const next = noteList.list.slice();
  const now = Date.now();
  let changed = false;
  for (const noteId of noteIds) {
    if (typeof noteId !== "string") continue;
    const index = indexOfNote(noteId);
    if (index < 0) continue;
    next[index] = patched(next[index], patch, now);
    changed = true;
  }
  if (changed) putSamePlaces(next);
}

/**
 * Lays what this window found of the media files over its list (note id: the file exists), in one
 * pass: `missing` is set where it differs. Not a change of the note: `updatedAt` stays, and
 * nothing is announced.
 */
export function applyFileFindings(found: ReadonlyMap<string, boolean>): void {
  const list = noteList.list;
  let next: NoteRecord[] | null = null;
  for (let i = 0; i < list.length; i++) {
    const exists = found.get(list[i].id);
    if (exists === undefined || (list[i].missing === true) === !exists) continue;
    next ??= list.slice();
    next[i] = { ...list[i], missing: !exists };
  }
  if (next) putSamePlaces(next);
}

/** A new note id: a random UUID (or base-36 random digits) followed by the time in base 36. */
export function newNoteId(now: number = Date.now()): string {
  let random: string | null = null;
  try {
    const c = globalThis.crypto;
    if (c && typeof c.randomUUID === "function") random = c.randomUUID().toLowerCase();
  } catch {
    random = null;
  }
  if (!random) random = Math.random().toString(36).slice(2);
  return random + now.toString(36);
}

/**
 * The note records of a stored "notes" value, and apart the entries that are not records. A
 * `bgColor` that is no colour is dropped: the note shows the default colour and is saved so.
 */
export function sortEntries(stored: unknown): { records: NoteRecord[]; others: unknown[] } {
  let entries: unknown[];
  if (stored === undefined || stored === null) entries = [];
  else if (Array.isArray(stored)) entries = stored;
  else {
    console.warn("notes store holds no list; read as empty", stored);
    entries = [];
  }
  const records: NoteRecord[] = [];
  const others: unknown[] = [];
  for (const entry of entries) {
    if (isNoteRecord(entry)) records.push(withSoundColour(entry));
    else {
      console.warn("malformed note entry skipped", entry);
      others.push(entry);
    }
  }
  return { records, others };
}

