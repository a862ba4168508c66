// What the manager reads from and writes to "notes.json" itself: the folder names and the first
// launch; the note list only read (the controller writes it).
import { store_get } from "../platform";
import { noteList, sortEntries } from "../controller/shared/note_list.svelte";
import { checkMediaFiles, enqueue, openNoteStore, readStoredNotes, setAndWrite, setInStore } from "../store/note_file";

/** The observable list of stored folder names. */
export const folderList: { list: string[] } = $state({ list: [] });

/** Reads "notes", checks every media note's file and replaces the manager's list. */
export async function loadNotes(): Promise<void> {
  const { records } = sortEntries(await readStoredNotes());
  await checkMediaFiles(records, (record, exists) => {
    record.missing = !exists;
  });
  noteList.list = records;
}

/** Sets "first-launch-seen" and writes the store at once (the manager's first launch). */
export function markFirstLaunchSeen(): Promise<void> {
  return enqueue(() => setAndWrite((store) => setInStore(store, "first-launch-seen", true)));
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
