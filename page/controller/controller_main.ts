// The controller page's start and tear-down.
import { list_windows, on_exit_requested, type Unlisten } from "../platform";
import { flushNotesForExit, loadNotes } from "./note_store.svelte";
import { isFirstLaunch } from "../store/note_file";
import { noteList } from "./shared/note_list.svelte";
import { notePrefix } from "./shared/note_types";
import { answerNoteListRequests } from "./shared/note_list_handover";
import { applyStartupMode } from "./mode";
import { registerClickThroughHotkey, releaseClickThroughHotkey } from "./hotkey";
import { showManagerWindow } from "./manager_window";
import { openNoteWindows } from "./note_windows";
import { onHydrateRequest } from "./requests";
import { listenKeptMessages, listenMessages } from "./handlers";
import { warmPageFonts } from "./type_warmup";

let removers: Unlisten[] = [];

/** `onListening` runs once every listener is in place, before the note windows are asked for. */
export async function mountController(onListening?: () => void): Promise<void> {
  // A change made just before a quit still reaches the file.
  removers.push(await on_exit_requested(flushNotesForExit));
  await loadNotes();
  removers.push(await listenKeptMessages());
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
  removers.push(...(await listenMessages()));
  onListening?.();
  await answerWaitingNoteWindows();
  await openNoteWindows(noteList.list.filter((n) => n.hidden !== true));
  // The manager's first frame then finds its faces loaded.
  removers.push(warmPageFonts());
}

/**
 * The windows there before this page listened (its web process was replaced, and their pages
 * came back with it) get their records now: each asked once, maybe before anyone heard.
 */
async function answerWaitingNoteWindows(): Promise<void> {
  const labels = (await list_windows()).map((w) => w.label).filter((label) => label.startsWith(notePrefix));
  await Promise.all(labels.map((label) => onHydrateRequest({ noteId: label.slice(notePrefix.length) })));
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
