// A change of this window's copy of the list, told to the other windows: the same in every
// window. What the controller adds to it (the save) is its own (controller/note_edits.ts).
import { send, sendToNote } from "./send";
import type { Patch, TextSplice } from "./note_types";
import { applyNotePatch, applyNoteSplice, applyToNotes, holdsNote, normalizePatch } from "./note_list.svelte";

function ignore(): void {
  // A message is fire and forget: this window's change stands, and the caller could do no more.
}

/**
 * `applyNotePatch`, then "pn:note-content-updated" to the other windows that hold the note.
 * Resolves once the native side has passed the patch on.
 */
export function patchNote(noteId: string, patch: Patch): Promise<void> {
  const p = normalizePatch(patch);
  applyNotePatch(noteId, p);
  return send("noteContentUpdated", { noteId, patch: p }).catch(ignore);
}

/** One patch for several notes: applied here in one pass and told to all windows in one message. */
export function patchNotes(noteIds: string[], patch: Patch): void {
  const p = normalizePatch(patch);
  applyToNotes(noteIds, p);
  send("notesContentUpdated", { noteIds, patch: p }).catch(ignore);
}

/**
 * A note window's edit of its markup, told to the other windows that hold the note as the part
 * that changed. The window's own copy stays the text it was shown: its editing area holds the
 * text, and making each splice in a copy of megabytes would copy the whole note per key.
 * Resolves once the native side has passed the splice on.
 */
export function tellNoteSplice(noteId: string, splice: TextSplice): Promise<void> {
  return send("noteContentSpliced", { noteId, splice }).catch(ignore);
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
    sendToNote("noteContentWanted", noteId, { noteId }).catch(ignore);
  }
  return false;
}
