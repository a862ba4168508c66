// Shared note operations: each acts on this window's copy of the list and tells the
// other windows; only the controller saves.
import { close_window, current_window, emit_to_all, emit_to_window, emit_to_windows } from "../../platform";
import { EV, keptByController } from "./events";
import { controllerLabel, managerLabel, noteWindowLabel, splicedText, type NoteRecord, type Patch, type TextSplice } from "./note_types";
import { noteList, scheduleNotesSave } from "./note_store.svelte";
import { isManagerWindow, isNoteWindow, readWindowLabel } from "./window_role";

function ignore(): void {
  // A broadcast is fire and forget: this window's change stands, and the caller could do no more.
}

/** A key without a value travels as nothing in JSON: it is sent, and applied, as null (removal). */
function normalizePatch(patch: Patch): Patch {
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

/**
 * The windows that hold a copy of the note, this one left out: the controller, the manager and the
 * note's own window. Another note's window has no use for the patch, and a text note's patch
 * carries its whole markup.
 */
export function holdersOf(noteId: string): string[] {
  const own = readWindowLabel();
  return [controllerLabel, managerLabel, noteWindowLabel(noteId)].filter((label) => label !== own);
}

/**
 * `applyNotePatch`, then "pn:note-content-updated" to the other windows that hold the note; the
 * controller saves. Resolves once the native side has passed the patch on.
 */
export function patchNote(noteId: string, patch: Patch): Promise<void> {
  const p = normalizePatch(patch);
  applyNotePatch(noteId, p);
  const sent = emit_to_windows(holdersOf(noteId), EV.noteContentUpdated, { noteId, patch: p }, keptByController).catch(ignore);
  if (!isNoteWindow() && !isManagerWindow()) scheduleNotesSave();
  return sent;
}

/**
 * Makes the splice in this window's copy of the note's `contentHTML` (and sets `updatedAt`).
 * Answers the new markup; null when the copy is not the text the splice was made from, or the
 * list holds no such note.
 */
export function applyNoteSplice(noteId: string, splice: TextSplice): string | null {
  const index = indexOfNote(noteId);
  if (index < 0) return null;
  const text = splicedText(noteList.list[index].contentHTML, splice);
  if (text !== null) applyNotePatch(noteId, { contentHTML: text });
  return text;
}

/**
 * A note window's edit of its markup: made here, then told to the other windows that hold the
 * note as the part that changed. Answers the new markup, as `applyNoteSplice`, and the send, which
 * resolves once the native side has passed the splice on.
 */
export function spliceNoteContent(noteId: string, splice: TextSplice): { markup: string | null; sent: Promise<void> } {
  const markup = applyNoteSplice(noteId, splice);
  const sent = emit_to_windows(holdersOf(noteId), EV.noteContentSpliced, { noteId, splice }, keptByController).catch(ignore);
  return { markup, sent };
}

/** How long a window waits for the whole markup it asked for before it asks again. */
export const wholeMarkupAskMs = 2000;
const askedForWhole = new Map<string, number>();

/**
 * Takes a splice from a note's window: made in this copy, or, when this copy is not the text it
 * was made from (the list was read while edits were under way), the window is asked for the
 * whole markup, which comes as an ordinary patch. Answers whether the copy changed.
 */
export function takeNoteSplice(noteId: unknown, splice: TextSplice): boolean {
  if (typeof noteId !== "string" || !holdsNote(noteId)) return false;
  if (applyNoteSplice(noteId, splice) !== null) return true;
  const now = Date.now();
  if (now - (askedForWhole.get(noteId) ?? -Infinity) >= wholeMarkupAskMs) {
    askedForWhole.set(noteId, now);
    emit_to_window(noteWindowLabel(noteId), EV.noteContentWanted, { noteId }).catch(ignore);
  }
  return false;
}

/**
 * One patch for several notes: applied here in one pass and told to all windows in one message
 * ("pn:notes-content-updated"), with one save at the end (controller only).
 */
export function patchNotes(noteIds: string[], patch: Patch): void {
  const p = normalizePatch(patch);
  applyToNotes(noteIds, p);
  emit_to_all(EV.notesContentUpdated, { noteIds, patch: p }, keptByController).catch(ignore);
  if (!isNoteWindow() && !isManagerWindow()) scheduleNotesSave();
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

/** Sends an event to the manager window; every failure is dropped. Controller only. */
export async function emitToManager(event: string, payload?: unknown): Promise<void> {
  try {
    await emit_to_window(managerLabel, event, payload);
  } catch {
    // no manager window, or the send failed
  }
}

/** Appends a new record and tells the other windows. */
export async function addNote(note: NoteRecord): Promise<void> {
  appendNote(note);
  if (isManagerWindow()) {
    await emit_to_all(EV.mgrAddNote, { note }).catch(ignore);
    return;
  }
  if (isNoteWindow()) return;
  scheduleNotesSave();
  await emitToManager(EV.storeNoteAdded, { note });
}

/**
 * Deletes one note. In a note window: announces it and closes its own window; the controller then
 * deletes the note (controller/delete_note.ts, which the controller itself uses). In the manager:
 * nothing.
 */
export async function removeNote(noteId: string): Promise<void> {
  if (!isNoteWindow()) return;
  emit_to_all(EV.noteClosed, { noteId }).catch(ignore);
  try {
    await close_window(current_window());
  } catch {
    // the controller, told above, deletes the note and closes this window itself
  }
}

/**
 * Bulk delete from the manager: removes the listed notes here, then tells all windows once; the
 * controller deletes each in turn. In other windows: nothing.
 */
export async function removeNotes(noteIds: string[]): Promise<void> {
  if (!isManagerWindow()) return;
  const ids = new Set(noteIds);
  noteList.list = noteList.list.filter((n) => !ids.has(n.id));
  emit_to_all(EV.mgrBulkRemove, { ids: noteIds }).catch(ignore);
}
