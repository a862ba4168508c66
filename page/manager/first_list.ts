// The manager's first list: the controller's copy (the store's when the controller does not hand
// it over), shown as soon as it is in. The media files are checked afterwards, and the "欠損"
// state follows: 1,000 checks held the first rows of 10,000 notes for about a second under load.
import { requestNoteList } from "../controller/shared/note_list_handover";
import { checkMediaFiles, readStoredNotes } from "../store/note_file";
import { noteList, sortEntries, applyFileFindings } from "../controller/shared/note_list.svelte";

/** How long the controller may take to hand its list over before the store is read instead. */
export const handoverWaitMs = 3000;

/** Puts the first list; `filesChecked` ends once the media files' findings are laid over it. */
export async function loadFirstList(): Promise<{ filesChecked: Promise<void> }> {
  const { records } = sortEntries((await requestNoteList(handoverWaitMs)) ?? (await readStoredNotes()));
  noteList.list = records;
  const found = new Map<string, boolean>();
  const filesChecked = checkMediaFiles(records, (record, exists) => found.set(record.id, exists)).then(() =>
    applyFileFindings(found),
  );
  return { filesChecked };
}
