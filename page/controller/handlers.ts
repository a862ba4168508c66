// What the controller does with each message it gets. A message kept for the controller (the
// table in shared/events.ts) reaches it only as a kept event, once the list is loaded: the ones
// kept from a controller before this one first, then each as it comes.
import { listen_event, listen_kept_events, type PageEvent, type Unlisten } from "../platform";
import { messages, type Message, type MessageKey } from "./shared/events";
import { controllerLabel } from "./shared/note_types";
import { roleOfLabel } from "./shared/window_role";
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
  ["noteShown", r.onNoteShown],
  ["noteContentUpdated", r.onNoteContentUpdated],
  ["noteContentSpliced", r.onNoteContentSpliced],
  ["notesContentUpdated", r.onNotesContentUpdated],
  ["noteGeometry", r.onNoteGeometry],
  ["noteClosed", r.onNoteClosed],
  ["newMediaFromDrop", r.onNewMediaFromDrop],
  ["managerListening", onManagerListening],
];

/**
 * Whether a message came from a window that may send it (the native side stamps the sender's
 * label; its own events have none): the controller itself, or one of the message's senders in the
 * table, and a note's window speaks only for its own note.
 */
export function fromItsSender(m: Message, e: PageEvent): boolean {
  if (e.sender === undefined) return m.senders.includes("native");
  if (e.sender === controllerLabel) return true;
  const role = roleOfLabel(e.sender);
  if (!m.senders.includes(role.kind)) return false;
  const noteId = (e.payload as { noteId?: unknown } | null)?.noteId;
  return role.kind !== "note" || noteId === undefined || noteId === role.noteId;
}

function run(m: Message, handler: (payload: any) => Promise<void>, e: PageEvent): void {
  if (!fromItsSender(m, e)) {
    console.warn(`${m.name} from ${e.sender ?? "the native side"} refused: that window does not send it`);
    return;
  }
  handler(e.payload).catch((err) => console.error(m.name + " handler failed", err));
}

const keptHandlers = new Map(
  handlers.filter(([key]) => messages[key].keptForController).map(([key, h]) => [messages[key].name, [messages[key], h] as const]),
);
const plainHandlers = handlers.filter(([key]) => !messages[key].keptForController);

/** The names the controller listens to as ordinary events, in the order it asks for them. */
export const controllerEventNames: readonly string[] = plainHandlers.map(([key]) => messages[key].name);

/** Once the list is loaded: the kept messages, those kept from before first. Every handler changes the list before it returns. */
export function listenKeptMessages(): Promise<Unlisten> {
  return listen_kept_events([...keptHandlers.keys()], (e) => {
    const kept = keptHandlers.get(e.event);
    if (kept) run(kept[0], kept[1], e);
  });
}

/** The other messages, asked for all at once (one round trip); the native side takes them in this order. */
export function listenMessages(): Promise<Unlisten[]> {
  return Promise.all(
    plainHandlers.map(([key, handler]) => listen_event(messages[key].name, (e) => run(messages[key], handler, e))),
  );
}
