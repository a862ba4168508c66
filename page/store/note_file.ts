// The store file "notes.json" as every window that reads or writes it opens it: one handle per
// window, its requests in the order they were asked for, a set the store never got told to the
// store, and a write that fails told to the user (save_failures.ts). What each role keeps in it
// is its own: the controller the notes and the mode, the manager the folders and the first launch.
import { commands, open_store, store_get, store_refused, store_save, store_set, type StoreHandle } from "../platform";
import type { NoteRecord } from "../controller/shared/note_types";
import { saveFailed, saveWorked } from "./save_failures";

export const storeFileName = "notes.json";
/** The longest a change of the note list waits before the controller sets it into the store. */
export const saveMaxWaitMs = 600;

let storeHandle: StoreHandle | null = null;
/** Store requests of this window, in the order they were asked for. */
let storeQueue: Promise<unknown> = Promise.resolve();

export function enqueue<T>(job: () => Promise<T>): Promise<T> {
  const run = storeQueue.then(job, job);
  storeQueue = run.catch(() => undefined); // the caller gets the failure; the queue goes on
  return run;
}

/** The store handle of "notes.json", opened once per window (auto-save off, no defaults). */
export async function openNoteStore(): Promise<StoreHandle> {
  if (storeHandle) return storeHandle;
  storeHandle = await open_store(storeFileName, { keyTypes: { notes: "array" }, keyDefaults: { folders: [] } });
  return storeHandle;
}

/** Sets a key; a set that fails (the value never reached the store) is told to the store too. */
export async function setInStore(store: StoreHandle, key: string, value: unknown): Promise<void> {
  try {
    await store_set(store, key, value);
  } catch (e) {
    await store_refused(store, key, String(e)).catch((why) => console.warn("store not told of a failed set", why));
    throw e;
  }
}

/**
 * Sets what `set` sets and writes the store file at once. A failure of either is told to the user
 * (once a streak) and to `failed`, then rethrown.
 */
export async function setAndWrite(set: (store: StoreHandle) => Promise<void>, failed?: () => void): Promise<void> {
  try {
    const store = await openNoteStore();
    await set(store);
    await store_save(store);
  } catch (e) {
    saveFailed(storeFileName, e);
    failed?.();
    throw e;
  }
  saveWorked();
}

/** The stored "notes" value, as the store holds it. */
export async function readStoredNotes(): Promise<unknown> {
  return store_get<unknown>(await openNoteStore(), "notes");
}

/** True while "first-launch-seen" is absent or holds false, null, 0 or "". */
export async function isFirstLaunch(): Promise<boolean> {
  const store = await openNoteStore();
  const seen = await store_get<unknown>(store, "first-launch-seen");
  return seen === undefined || seen === null || seen === false || seen === 0 || seen === "";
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
