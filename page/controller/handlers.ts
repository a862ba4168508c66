// What the controller does with each message it gets. A message kept for the controller (the
// table in shared/events.ts) reaches it only as a kept event, once the list is loaded: the ones
// kept from a controller before this one first, then each as it comes.
import { listen_event, listen_kept_events, type Unlisten } from "../platform";
import { messages, type MessageKey } from "./shared/events";
import { onManagerListening } from "./manager_window";
import { onTrayMenu } from "./tray";
import { onMgrImportNotes } from "./import_notes";
import * as r from "./requests";

/** The handlers, in the order their listeners are asked for; a handler's result is not waited for. */
const handlers: [MessageKey, (payload: any) => Promise<void>][] = [
  ["trayMenu", onTrayMenu],
  ["notesStoreChanged", r.onNotesStoreChanged],
  ["mgrAddNote", r.onMgrAddNote],
  ["mgrRemoveNote", r.onMgrRemoveNote],
  ["mgrBulkRemove", r.onMgrBulkRemove],
  ["mgrImportNotes", onMgrImportNotes],
  ["mgrSetZOrder", r.onMgrSetZOrder],
  ["mgrSetClickThrough", r.onMgrSetClickThrough],
  ["mgrSetVisibility", r.onMgrSetVisibility],
  ["mgrFocusNote", r.onMgrFocusNote],
  ["hydrateRequest", r.onHydrateRequest],
  ["noteContentUpdated", r.onNoteContentUpdated],
  ["noteContentSpliced", r.onNoteContentSpliced],
  ["notesContentUpdated", r.onNotesContentUpdated],
  ["noteGeometry", r.onNoteGeometry],
  ["noteClosed", r.onNoteClosed],
  ["newMediaFromDrop", r.onNewMediaFromDrop],
  ["managerListening", onManagerListening],
];

function run(name: string, handler: (payload: any) => Promise<void>, payload: unknown): void {
  handler(payload).catch((err) => console.error(name + " handler failed", err));
}

const keptHandlers = new Map(handlers.filter(([key]) => messages[key].keptForController).map(([key, h]) => [messages[key].name, h]));
const plainHandlers = handlers.filter(([key]) => !messages[key].keptForController);

/** The names the controller listens to as ordinary events, in the order it asks for them. */
export const controllerEventNames: readonly string[] = plainHandlers.map(([key]) => messages[key].name);

/** Once the list is loaded: the kept messages, those kept from before first. Every handler changes the list before it returns. */
export function listenKeptMessages(): Promise<Unlisten> {
  return listen_kept_events((e) => {
    const handler = keptHandlers.get(e.event);
    if (handler) run(e.event, handler, e.payload);
  });
}

/** The other messages, asked for all at once (one round trip); the native side takes them in this order. */
export function listenMessages(): Promise<Unlisten[]> {
  return Promise.all(
    plainHandlers.map(([key, handler]) => listen_event(messages[key].name, (e) => run(messages[key].name, handler, e.payload))),
  );
}
