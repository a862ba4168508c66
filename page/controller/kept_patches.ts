// The patches other windows send the controller are kept by the native side until the note list
// that holds them is in the store: a controller that comes back after the web process died
// applies those the one before it had not set into the store yet, on top of the stored list.
import { listen_kept_events, type Unlisten } from "../platform";
import { EV } from "./shared/events";
import * as r from "./requests";

/** What each kept event does; every handler changes the list before it returns. */
const keptHandlers: Record<string, (payload: any) => Promise<void>> = {
  [EV.noteContentUpdated]: r.onNoteContentUpdated,
  [EV.noteContentSpliced]: r.onNoteContentSpliced,
  [EV.notesContentUpdated]: r.onNotesContentUpdated,
  [EV.noteGeometry]: r.onNoteGeometry,
};

/** Once the list is loaded: the patches kept from before first, then each as it comes. */
export function listenKeptPatches(): Promise<Unlisten> {
  return listen_kept_events(Object.keys(keptHandlers), (e) => {
    keptHandlers[e.event]?.(e.payload).catch((err) => console.error(e.event + " handler failed", err));
  });
}
