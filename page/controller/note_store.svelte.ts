// The controller owns the note list's place in the store, "notes" of "notes.json".
//
// It hands the (shared, in-memory) store what changed of the list and writes the file on its
// save timer only, 300 ms after the last change but never more than 600 ms after the oldest one
// not yet written, so steady typing still reaches the disk within a second. What changed is
// sent as the records' changes (store_changes.ts: typing in a 5 MiB note is one splice, not the
// note); a list changed otherwise is set whole (about 140 ms at 10,000 notes). Before the
// program ends, the pending change is handed to the store, which the native side then writes. A
// failed save, or a set the store never got (too large, too deep),
// tells the user once and is tried again; such a set is also told to the store, whose saves then
// fail, the one at exit too. Entries of "notes" that are not records (not an object, or without a
// text `id`) are left out of the shown list with a console warning; the controller keeps them
// aside and writes them back after the records, so nothing of the file is lost. A store file whose
// "notes" is not a list is set aside by the native store when it opens, as an unreadable one is,
// and the user is told where it is kept; a "folders" that is not a list reads as empty (the native
// store keeps the file as it was in a copy).
import {
  kept_events_handled,
  kept_events_mark,
  store_get,
  store_patch_record,
  store_save,
  store_set,
  store_set_record,
  store_splice_record,
  type StoreHandle,
} from "../platform";
import { zOrders, type ModeRecord, type NoteRecord, type TextSplice, type ZOrder } from "./shared/note_types";
import { markupPart, noteList, sortEntries } from "./shared/note_list.svelte";
import {
  checkMediaFiles,
  enqueue,
  openNoteStore,
  readStoredNotes,
  setAndWrite,
  setInStore,
  saveMaxWaitMs,
  storeFileName,
} from "../store/note_file";
import { saveFailed, saveWorked } from "../store/save_failures";
import { SaveSchedule } from "./save_schedule";
import { tellStoreSetAside } from "./store_set_aside";
import { SpliceLog, storeChanges, type StoreChange } from "./store_changes";

export const saveDebounceMs = 300;
export const saveRetryMs = 2000;
export const defaultMode: ModeRecord = Object.freeze({ zOrder: "normal", transparent: false }) as ModeRecord;

/** Entries of "notes" that are not records, kept to be written back. */
let leftOut: unknown[] = [];
let opened = false;

/**
 * The store handle. Its first open, the one that hears that the file was set aside, tells the
 * user and marks the first launch seen: someone who had notes is no new user, and gets no welcome.
 */
async function noteStore(): Promise<StoreHandle> {
  const handle = await openNoteStore();
  if (!opened) {
    opened = true;
    if (handle.setAside) {
      tellStoreSetAside(storeFileName, handle.setAside);
      await store_set(handle, "first-launch-seen", true).catch((e) => console.warn("first-launch flag not set", e));
    }
  }
  return handle;
}

/** A failed set or save: told to the user (once a streak), and written with the next save, which comes even without a change. */
function retryLater(): void {
  saveSchedule.retryLater();
}

/** The list as it is written: the records, then the entries left out at the last load. */
function notesValue(records: readonly NoteRecord[]): unknown[] {
  return leftOut.length ? [...records, ...leftOut] : records.slice();
}

/**
 * The records as the store holds them (the list objects it was last given, unchanged since), or
 * null when that is not known: the next save then sets the whole list. Entries left out at the
 * load make every save a whole set, so that they stay after the records.
 */
let inStore: readonly NoteRecord[] | null = null;
/** The splices of the notes' markup since the store was last given the list. */
const splices = new SpliceLog();

/** The controller made `splice` of a note's markup, `before`, giving `after`. */
export function noteSpliced(noteId: string, before: string, splice: TextSplice, after: string): void {
  splices.noted(noteId, before, splice, after);
}

function sendChange(store: StoreHandle, change: StoreChange): Promise<void> {
  switch (change.kind) {
    case "set":
      return store_set_record(store, "notes", change.id, change.record);
    case "remove":
      return store_set_record(store, "notes", change.id, null);
    case "patch":
      return store_patch_record(store, "notes", change.id, change.fields);
    case "splice":
      return store_splice_record(store, "notes", change.id, change.field, change.splice);
  }
}

/**
 * Hands the store what changed of the list since it was last given it, or the whole list; the
 * patches kept for the controller that the list holds may go then. A change the store refuses
 * (it holds another text than the one the splice was made from, say) sets the whole list.
 */
async function setNotesValue(store: StoreHandle): Promise<void> {
  const holds = kept_events_mark();
  let list = noteList.list;
  const joined = splices.take();
  const changes = inStore && leftOut.length === 0 ? storeChanges(inStore, list, joined, markupPart) : null;
  inStore = null; // until the store has answered
  const sent = changes ? await Promise.allSettled(changes.map((c) => sendChange(store, c))) : null;
  if (!sent || sent.some((r) => r.status === "rejected")) {
    list = noteList.list;
    await setInStore(store, "notes", notesValue($state.snapshot(list) as NoteRecord[]));
  }
  inStore = list;
  kept_events_handled(holds);
}

let setWaiting: Promise<void> | null = null;

/**
 * Sets "notes" into the in-memory store now; the file is written later. A set that has not
 * started yet takes the list of the moment it runs, so a burst of changes shares one.
 */
export function setNotesInStore(): Promise<void> {
  if (setWaiting) return setWaiting;
  const run = enqueue(async () => {
    setWaiting = null;
    const store = await noteStore();
    try {
      await setNotesValue(store);
    } catch (e) {
      saveFailed(storeFileName, e);
      retryLater();
      throw e;
    }
  });
  setWaiting = run;
  return run;
}

/**
 * A new note list that stands only once the store has taken it: `make` builds it from the list of
 * the moment, it is set into the store, and only when the store accepts it does this window's
 * list become `make` of the list then (a change made meanwhile is kept) and the file is written,
 * without setting the list again. A refusal rejects with the store's text and leaves the list as
 * it was. Answers the list before and the list put.
 */
export function putNotesThroughStore(
  make: (list: readonly NoteRecord[]) => NoteRecord[],
): Promise<{ before: NoteRecord[]; after: NoteRecord[] }> {
  return enqueue(async () => {
    const store = await noteStore();
    const asked = noteList.list;
    const tried = make(asked);
    await store_set(store, "notes", notesValue(tried));
    inStore = tried;
    const before = noteList.list;
    const after = before === asked ? tried : make(before);
    noteList.list = after;
    if (after === tried) writeStoreFile(store);
    else scheduleNotesSave();
    return { before, after };
  });
}

/** Writes the store file as the store holds it, in turn; a failure is told and tried again. */
function writeStoreFile(store: StoreHandle): void {
  enqueue(() => store_save(store)).then(saveWorked, (e) => {
    saveFailed(storeFileName, e);
    retryLater();
  });
}

/** Writes the whole note list: `store_set` "notes", then `store_save`. */
export function saveNotes(): Promise<void> {
  return enqueue(() => setAndWrite(setNotesValue, retryLater));
}

const saveSchedule = new SaveSchedule(saveNotes, {
  debounceMs: saveDebounceMs,
  maxWaitMs: saveMaxWaitMs,
  retryMs: saveRetryMs,
});

/** True while a timed save waits. */
export function isSavePending(): boolean {
  return saveSchedule.pending();
}

/** The save after a change: on the save timer, with "notes" set into the store then. */
export function scheduleNotesSave(): void {
  saveSchedule.changed();
}

/**
 * Before the program ends: the change that waits for its timed save is set into the store (the
 * native side writes every store at exit), and a save under way is waited for.
 */
export async function flushNotesForExit(): Promise<void> {
  if (saveSchedule.takePending()) await setNotesInStore();
  else await enqueue(async () => undefined);
}

/** Reads "notes", checks every media note's file and replaces the list. */
export async function loadNotes(): Promise<void> {
  if (saveSchedule.takePending()) {
    try {
      await saveNotes();
    } catch (e) {
      console.error("notes save before reload failed", e);
    }
  }
  await noteStore();
  const stored = await readStoredNotes();
  const { records, others } = sortEntries(stored);
  // The records as stored, when the list was read as it is: the media notes' copies, whose
  // `missing` the check below sets, stand for them.
  const asRead = Array.isArray(stored) && stored.length === records.length && stored.every((entry, i) => entry === records[i]);
  const asStored = asRead ? records.map((r) => (r.kind === "image" || r.kind === "video" ? { ...r } : r)) : null;
  await checkMediaFiles(records, (record, exists) => {
    record.missing = !exists;
  });
  leftOut = others;
  splices.take();
  inStore = asStored;
  noteList.list = records;
}

/**
 * The stored mode record, or the default when the key is absent (or null). A field that a hand-
 * edited or older file holds in another form takes its default, so start-up never stalls on it.
 */
export async function loadMode(): Promise<ModeRecord> {
  const store = await noteStore();
  const mode = await store_get<Partial<ModeRecord>>(store, "mode");
  storedMode = null;
  if (mode === undefined || mode === null || typeof mode !== "object") return { ...defaultMode };
  if (Object.keys(mode).length === 2 && zOrders.includes(mode.zOrder as ZOrder) && typeof mode.transparent === "boolean")
    storedMode = { zOrder: mode.zOrder as ZOrder, transparent: mode.transparent };
  return {
    ...mode,
    zOrder: zOrders.includes(mode.zOrder as ZOrder) ? (mode.zOrder as ZOrder) : defaultMode.zOrder,
    transparent: typeof mode.transparent === "boolean" ? mode.transparent : defaultMode.transparent,
  };
}

/** The mode record as the file holds it, when known: the start applies it without writing the file again. */
let storedMode: ModeRecord | null = null;

/** Sets "mode" and writes the store at once, unless the file holds that mode already. */
export function saveMode(mode: ModeRecord): Promise<void> {
  const record = { zOrder: mode.zOrder, transparent: mode.transparent };
  return enqueue(async () => {
    if (storedMode?.zOrder === record.zOrder && storedMode.transparent === record.transparent) return;
    storedMode = null;
    await setAndWrite((store) => setInStore(store, "mode", record), retryLater);
    storedMode = record;
  });
}
