// The controller page's start and tear-down.
import { list_windows, listen_event, on_exit_requested, type Unlisten } from "../platform";
import { EV } from "./shared/events";
import { notePrefix } from "./shared/note_types";
import { flushNotesForExit, isFirstLaunch, loadNotes, noteList } from "./shared/note_store.svelte";
import { answerNoteListRequests } from "./shared/note_list_handover";
import { applyStartupMode } from "./mode";
import { registerClickThroughHotkey, releaseClickThroughHotkey } from "./hotkey";
import { onManagerListening, showManagerWindow } from "./manager_window";
import { openNoteWindows } from "./note_windows";
import { onTrayMenu } from "./tray";
import { listenKeptPatches } from "./kept_patches";
import * as r from "./requests";
import { onMgrImportNotes } from "./import_notes";

let removers: Unlisten[] = [];

/** Listeners in the order they are asked for; a handler's result is not waited for. */
const listeners: [string, (payload: any) => Promise<void>][] = [
  [EV.trayMenu, onTrayMenu],
  [EV.notesStoreChanged, r.onNotesStoreChanged],
  [EV.mgrAddNote, r.onMgrAddNote],
  [EV.mgrRemoveNote, r.onMgrRemoveNote],
  [EV.mgrBulkRemove, r.onMgrBulkRemove],
  [EV.mgrImportNotes, onMgrImportNotes],
  [EV.mgrSetZOrder, r.onMgrSetZOrder],
  [EV.mgrSetClickThrough, r.onMgrSetClickThrough],
  [EV.mgrSetVisibility, r.onMgrSetVisibility],
  [EV.mgrFocusNote, r.onMgrFocusNote],
  [EV.hydrateRequest, r.onHydrateRequest],
  [EV.noteContentUpdated, r.onNoteContentUpdated],
  [EV.noteContentSpliced, r.onNoteContentSpliced],
  [EV.notesContentUpdated, r.onNotesContentUpdated],
  [EV.noteGeometry, r.onNoteGeometry],
  [EV.noteClosed, r.onNoteClosed],
  [EV.newMediaFromDrop, r.onNewMediaFromDrop],
  [EV.managerListening, onManagerListening],
];

export const controllerEventNames: readonly string[] = listeners.map(([name]) => name);

/** `onListening` runs once every listener is in place, before the note windows are asked for. */
export async function mountController(onListening?: () => void): Promise<void> {
  // A change made just before a quit still reaches the file.
  removers.push(await on_exit_requested(flushNotesForExit));
  await loadNotes();
  removers.push(await listenKeptPatches());
  // Before anything can open the manager, which takes the list from here.
  removers.push(answerNoteListRequests(() => noteList.list));
  try {
    await applyStartupMode();
  } catch (e) {
    console.error("startup mode failed", e);
  }
  try {
    if (await isFirstLaunch()) await showManagerWindow();
  } catch (e) {
    console.warn("first-launch check failed", e);
  }
  await registerClickThroughHotkey();
  // Asked for all at once (one round trip); the native side takes them in this order.
  await Promise.all(
    listeners.map(async ([name, handler]) => {
      const remove = await listen_event(name, (e) => {
        handler(e.payload).catch((err) => console.error(name + " handler failed", err));
      });
      removers.push(remove);
    }),
  );
  onListening?.();
  await answerWaitingNoteWindows();
  await openNoteWindows(noteList.list.filter((n) => n.hidden !== true));
}

/**
 * The windows there before this page listened (its web process was replaced, and their pages
 * came back with it) get their records now: each asked once, maybe before anyone heard.
 */
async function answerWaitingNoteWindows(): Promise<void> {
  const labels = (await list_windows()).map((w) => w.label).filter((label) => label.startsWith(notePrefix));
  await Promise.all(labels.map((label) => r.onHydrateRequest({ noteId: label.slice(notePrefix.length) })));
}

export function teardownController(): void {
  for (const remove of removers) {
    try {
      remove();
    } catch {
      // no bridge any more: no event reaches the handler anyway
    }
  }
  removers = [];
  void releaseClickThroughHotkey();
}
