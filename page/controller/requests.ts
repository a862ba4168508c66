// The controller's answers to the other windows' events.
import { find_window_by_label, focus_window, hide_window, show_window, unminimize_window } from "../platform";
import { sendToNote } from "./shared/send";
import type {
  ApplyClickThroughPayload,
  ApplyZOrderPayload,
  IdPayload,
  IdsPayload,
  NewMediaFromDropPayload,
  NoteContentSplicedPayload,
  NoteContentUpdatedPayload,
  NoteGeometryPayload,
  NoteIdPayload,
  NotePayload,
  NotesContentUpdatedPayload,
  SetVisibilityPayload,
} from "./shared/events";
import { isNoteRecord, noteWindowLabel, type Patch } from "./shared/note_types";
import { loadNotes, noteSpliced, scheduleNotesSave } from "./note_store.svelte";
import { appendNote, applyNotePatch, applyToNotes, findNote, holdsNote } from "./shared/note_list.svelte";
import { takeNoteSplice } from "./shared/tell";
import { sendNoteRecord } from "./shared/note_record_channel";
import { patchAndSave } from "./note_edits";
import { deleteNote } from "./delete_note";
import { isRetiring, noteShown, openNoteWindow } from "./note_windows";
import { modeState } from "./mode";
import { syncNoteWindows } from "./all_notes";
import { newMediaNoteFromPath } from "./new_notes";

export async function onNotesStoreChanged(): Promise<void> {
  await loadNotes();
  await syncNoteWindows();
}

export async function onMgrAddNote(p: NotePayload): Promise<void> {
  const note = p?.note;
  if (!isNoteRecord(note) || holdsNote(note.id)) return;
  appendNote(note);
  scheduleNotesSave();
  if (note.hidden !== true) await openNoteWindow(note);
}

export async function onMgrRemoveNote(p: IdPayload): Promise<void> {
  // Sent by a replacing import, which may bring the same id back at once. The manager removed
  // the note from its own list already.
  await deleteNote(p?.id, { notifyManager: false });
}

export async function onMgrBulkRemove(p: IdsPayload): Promise<void> {
  for (const id of p?.ids ?? []) await deleteNote(id);
}

export async function onMgrSetZOrder(p: ApplyZOrderPayload): Promise<void> {
  await sendToNote("applyZOrder", p.noteId, p);
}

export async function onMgrSetClickThrough(p: ApplyClickThroughPayload): Promise<void> {
  await sendToNote("applyClickThrough", p.noteId, p);
}

export async function onMgrSetVisibility(p: SetVisibilityPayload): Promise<void> {
  const w = await find_window_by_label(noteWindowLabel(p.noteId));
  if (p.visible) {
    if (w) await show_window(w);
    else {
      const note = findNote(p.noteId);
      if (note) await openNoteWindow(note);
    }
  } else if (w) {
    await hide_window(w);
  }
}

export async function onMgrFocusNote(p: NoteIdPayload): Promise<void> {
  const note = findNote(p?.noteId);
  if (!note) return;
  const label = noteWindowLabel(note.id);
  let w = await find_window_by_label(label);
  if (note.hidden === true) patchAndSave(note.id, { hidden: false });
  if (!w) {
    await openNoteWindow(findNote(note.id) ?? note);
    w = await find_window_by_label(label);
  }
  if (!w) return;
  try {
    await unminimize_window(w);
    await show_window(w);
    await focus_window(w);
  } catch (e) {
    console.warn("focus note failed", e);
  }
}

export async function onHydrateRequest(p: NoteIdPayload): Promise<void> {
  const note = findNote(p?.noteId);
  if (!note) return;
  // The dimming is a state: a window that opens while click-through is on would otherwise show
  // undimmed until the next change. Handed to the page (the send resolves once it is) ahead of
  // the record, so the note renders dimmed at once.
  if (modeState.transparent) await sendToNote("transparentChanged", note.id, { on: true });
  sendNoteRecord(note);
  if (modeState.zOrder === "normal" && note.alwaysOnBottom === true)
    await sendToNote("applyZOrder", note.id, { noteId: note.id, order: "bottom" });
  if (!modeState.transparent && note.clickThrough === true)
    await sendToNote("applyClickThrough", note.id, { noteId: note.id, on: true });
}

export async function onNoteShown(p: NoteIdPayload): Promise<void> {
  if (typeof p?.noteId === "string") noteShown(p.noteId);
}

export async function onNoteContentUpdated(p: NoteContentUpdatedPayload): Promise<void> {
  applyNotePatch(p?.noteId, p?.patch ?? {});
  scheduleNotesSave();
}

export async function onNoteContentSpliced(p: NoteContentSplicedPayload): Promise<void> {
  const before = typeof p?.noteId === "string" ? findNote(p.noteId)?.contentHTML : undefined;
  if (!takeNoteSplice(p?.noteId, p?.splice)) return;
  // The save hands the store the splice, not the note.
  const after = findNote(p.noteId)?.contentHTML;
  if (typeof before === "string" && typeof after === "string") noteSpliced(p.noteId, before, p.splice, after);
  scheduleNotesSave();
}

export async function onNotesContentUpdated(p: NotesContentUpdatedPayload): Promise<void> {
  applyToNotes(p?.noteIds, p?.patch ?? {});
  scheduleNotesSave();
}

export async function onNoteGeometry(p: NoteGeometryPayload): Promise<void> {
  const patch: Patch = {};
  for (const key of ["x", "y", "w", "h"] as const) {
    const v = p?.[key];
    if (typeof v === "number") patch[key] = v;
  }
  if (Object.keys(patch).length > 0) patchAndSave(p.noteId, patch);
}

export async function onNoteClosed(p: NoteIdPayload): Promise<void> {
  const id = p?.noteId;
  // The announcement of a window that is going because its note was removed: any record of that
  // id now in the list is a new one (re-added) and stays.
  if (isRetiring(id)) return;
  void deleteNote(id);
}

export async function onNewMediaFromDrop(p: NewMediaFromDropPayload): Promise<void> {
  await newMediaNoteFromPath(p?.path);
}
