// The note list and the store file "notes.json".
//
// The controller sets "notes" into the (shared, in-memory) store and writes the file on its save
// timer only (a set costs the whole list: about 140 ms at 10,000 notes), 300 ms after the last
// change but never more than 600 ms after the oldest one not yet written, so steady typing still
// reaches the disk within a second. Before the program ends, the pending change is set into the
// store, which the native side then writes. A failed save, or a set the store never got (too
// large, too deep), tells the user once and is tried again; such a set is also told to the store,
// whose saves then fail, the one at exit too. Entries of "notes" that are not records (not an
// object, or without a text `id`) are left out of the shown list with a console warning; the
// controller keeps them aside and writes them back after the records, so nothing of the file is
// lost. A store file whose "notes" is not a list is set aside by the native store when it opens,
// as an unreadable one is, and the user is told where it is kept; a "folders" that is not a list
// reads as empty (the native store keeps the file as it was in a copy).
import {
  commands,
  kept_events_handled,
  kept_events_mark,
  open_store,
  store_get,
  store_refused,
  store_save,
  store_set,
  type StoreHandle,
} from "../../platform";
import { isNoteRecord, zOrders, type ModeRecord, type NoteRecord, type ZOrder } from "./note_types";
import { withSoundColour } from "./note_colour";
import { isControllerWindow } from "./window_role";
import { SaveSchedule } from "./save_schedule";
import { saveFailed, saveWorked } from "./save_failures";
import { tellStoreSetAside } from "./store_set_aside";

export const storeFileName = "notes.json";
export const saveDebounceMs = 300;
export const saveMaxWaitMs = 600;
export const saveRetryMs = 2000;
export const defaultMode: ModeRecord = Object.freeze({ zOrder: "normal", transparent: false }) as ModeRecord;

/**
 * This window's observable copy of the note list. The list and its records are plain values, never
 * changed in place: each change puts a new list (and a new record for a changed note), so a pass
 * over thousands of notes reads plain objects, not reactive proxies.
 */
class NoteListHolder {
  list: NoteRecord[] = $state.raw([]);
}
export const noteList = new NoteListHolder();
/** The observable list of stored folder names (the manager's). */
export const folderList: { list: string[] } = $state({ list: [] });

let storeHandle: StoreHandle | null = null;
/** Entries of "notes" that are not records, kept to be written back (controller only). */
let leftOut: unknown[] = [];
/** Store requests of this module, in the order they were asked for. */
let storeQueue: Promise<unknown> = Promise.resolve();

function enqueue<T>(job: () => Promise<T>): Promise<T> {
  const run = storeQueue.then(job, job);
  storeQueue = run.catch(() => undefined); // the caller gets the failure; the queue goes on
  return run;
}

/**
 * The store handle of "notes.json", opened once per window (auto-save off, no defaults). The one
 * open that hears that the file was set aside tells the user, and marks the first launch seen:
 * someone who had notes is no new user, and gets no welcome.
 */
export async function openNoteStore(): Promise<StoreHandle> {
  if (storeHandle) return storeHandle;
  const handle = await open_store(storeFileName, { keyTypes: { notes: "array" }, keyDefaults: { folders: [] } });
  if (handle.setAside) {
    tellStoreSetAside(storeFileName, handle.setAside);
    await store_set(handle, "first-launch-seen", true).catch((e) => console.warn("first-launch flag not set", e));
  }
  storeHandle = handle;
  return handle;
}

/** Sets a key; a set that fails (the value never reached the store) is told to the store too. */
async function setInStore(store: StoreHandle, key: string, value: unknown): Promise<void> {
  try {
    await store_set(store, key, value);
  } catch (e) {
    await store_refused(store, key, String(e)).catch((why) => console.warn("store not told of a failed set", why));
    throw e;
  }
}

/** A failed set or save of this window: told to the user (once a streak); the controller tries again. */
function storeFailed(e: unknown): void {
  saveFailed(storeFileName, e);
  // Written with the next save of the notes, which comes even without a change.
  if (isControllerWindow()) saveSchedule.retryLater();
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

/** The list as it is written: the records, then the entries left out at the last load. */
function notesValue(): unknown[] {
  const records = $state.snapshot(noteList.list) as NoteRecord[];
  return leftOut.length ? [...records, ...leftOut] : records;
}

/** Sets "notes"; the patches kept for the controller that the list holds may go then. */
async function setNotesValue(store: StoreHandle): Promise<void> {
  const holds = kept_events_mark();
  await setInStore(store, "notes", notesValue());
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
    const store = await openNoteStore();
    try {
      await setNotesValue(store);
    } catch (e) {
      storeFailed(e);
      throw e;
    }
  });
  setWaiting = run;
  return run;
}

/**
 * A new note list that stands only once the store has taken it: `make` builds it from the list of
 * the moment, it is set into the store, and only when the store accepts it does this window's
 * list become `make` of the list then (a change made meanwhile is kept). A refusal rejects with
 * the store's text and leaves the list as it was. Answers the list before and the list put.
 */
export function putNotesThroughStore(
  make: (list: readonly NoteRecord[]) => NoteRecord[],
): Promise<{ before: NoteRecord[]; after: NoteRecord[] }> {
  return enqueue(async () => {
    const store = await openNoteStore();
    const asked = noteList.list;
    const tried = make(asked);
    await store_set(store, "notes", leftOut.length ? [...tried, ...leftOut] : tried);
    const before = noteList.list;
    const after = before === asked ? tried : make(before);
    noteList.list = after;
    return { before, after };
  });
}

/** Sets what `set` sets and writes the store file at once; a failure of either is told (storeFailed). */
async function setAndWrite(set: (store: StoreHandle) => Promise<void>): Promise<void> {
  try {
    const store = await openNoteStore();
    await set(store);
    await store_save(store);
  } catch (e) {
    storeFailed(e);
    throw e;
  }
  saveWorked();
}

/** Writes the whole note list: `store_set` "notes", then `store_save`. */
export function saveNotes(): Promise<void> {
  return enqueue(() => setAndWrite(setNotesValue));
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

/** The controller's save after a change: on the save timer, with "notes" set into the store then. */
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

/** File checks of a load in flight at once: one after the other, thousands would hold a start for seconds. */
export const mediaChecksAtOnce = 32;

/** Runs `job` for every item, at most `limit` of them at a time. */
export async function forEachAtMost<T>(limit: number, items: readonly T[], job: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await job(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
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

/**
 * Tells `found` of every media note whether its file exists; an existing file is allowed to be
 * served. A note whose check fails is not told of (it keeps its stored `missing`).
 */
export async function checkMediaFiles(
  records: readonly NoteRecord[],
  found: (record: NoteRecord, exists: boolean) => void,
): Promise<void> {
  const media = records.filter((r) => r.kind === "image" || r.kind === "video");
  await forEachAtMost(mediaChecksAtOnce, media, async (record) => {
    try {
      const exists = await commands.path_exists(record.mediaPath as string);
      found(record, exists);
      if (exists) await commands.allow_asset_path(record.mediaPath as string);
    } catch {
      // the other records are still checked
    }
  });
}

/** The stored "notes" value, as the store holds it. */
export async function readStoredNotes(): Promise<unknown> {
  return store_get<unknown>(await openNoteStore(), "notes");
}

/** Reads "notes", checks every media note's file and replaces this window's list. */
export async function loadNotes(): Promise<void> {
  if (saveSchedule.takePending()) {
    try {
      await saveNotes();
    } catch (e) {
      console.error("notes save before reload failed", e);
    }
  }
  const { records, others } = sortEntries(await readStoredNotes());
  await checkMediaFiles(records, (record, exists) => {
    record.missing = !exists;
  });
  if (isControllerWindow()) leftOut = others;
  noteList.list = records;
}

/**
 * The stored mode record, or the default when the key is absent (or null). A field that a hand-
 * edited or older file holds in another form takes its default, so start-up never stalls on it.
 */
export async function loadMode(): Promise<ModeRecord> {
  const store = await openNoteStore();
  const mode = await store_get<Partial<ModeRecord>>(store, "mode");
  if (mode === undefined || mode === null || typeof mode !== "object") return { ...defaultMode };
  return {
    ...mode,
    zOrder: zOrders.includes(mode.zOrder as ZOrder) ? (mode.zOrder as ZOrder) : defaultMode.zOrder,
    transparent: typeof mode.transparent === "boolean" ? mode.transparent : defaultMode.transparent,
  };
}

/** Sets "mode" and writes the store at once. */
export function saveMode(mode: ModeRecord): Promise<void> {
  return enqueue(() => setAndWrite((store) => setInStore(store, "mode", { zOrder: mode.zOrder, transparent: mode.transparent })));
}

/** Sets "first-launch-seen" and writes the store at once (the manager's first launch). */
export function markFirstLaunchSeen(): Promise<void> {
  return enqueue(() => setAndWrite((store) => setInStore(store, "first-launch-seen", true)));
}

/** True while "first-launch-seen" is absent or holds false, null, 0 or "". */
export async function isFirstLaunch(): Promise<boolean> {
  const store = await openNoteStore();
  const seen = await store_get<unknown>(store, "first-launch-seen");
  return seen === undefined || seen === null || seen === false || seen === 0 || seen === "";
}

/** Reads "folders" into `folderList` (a value that is not a list reads as empty). */
export async function loadFolderList(): Promise<string[]> {
  const store = await openNoteStore();
  const stored = await store_get<unknown>(store, "folders");
  const list = Array.isArray(stored) ? stored.filter((f): f is string => typeof f === "string") : [];
  folderList.list = list;
  return list;
}

/** Writes the stored folder names: `store_set` "folders", then `store_save`. */
export function saveFolderList(): Promise<void> {
  return enqueue(() => setAndWrite((store) => setInStore(store, "folders", $state.snapshot(folderList.list))));
}
