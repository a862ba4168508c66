// The typed senders of the cross-window messages, made from their table (events.ts): the table
// says where each goes and whether the native side keeps it for the controller.
import { emit_to_all, emit_to_window, emit_to_windows } from "../../platform";
import { messages, type MessageKey, type Payloads } from "./events";
import { controllerLabel, managerLabel, noteWindowLabel } from "./note_types";
import { readWindowLabel } from "./window_role";

const keptByController: readonly string[] = [controllerLabel];

function keepOf(key: MessageKey): readonly string[] | undefined {
  return messages[key].keptForController ? keptByController : undefined;
}

/**
 * The windows that hold a copy of the note, this one left out: the controller, the manager and the
 * note's own window. Another note's window has no use for the patch, and a text note's patch
 * carries its whole markup.
 */
function holdersOf(noteId: string): string[] {
  const own = readWindowLabel();
  return [controllerLabel, managerLabel, noteWindowLabel(noteId)].filter((label) => label !== own);
}

function toLabels(labels: string[], key: MessageKey, payload: unknown): Promise<void> {
  const keep = keepOf(key);
  if (keep) return emit_to_windows(labels, messages[key].name, payload, keep);
  if (labels.length === 1) return emit_to_window(labels[0], messages[key].name, payload);
  return emit_to_windows(labels, messages[key].name, payload);
}

/**
 * Sends a message to its receivers. Resolves once the native side has passed it on; rejects when
 * it could not (for one window of a fixed role: also when there is no such window).
 */
export function send<K extends MessageKey>(key: K, ...payload: Payloads[K] extends undefined ? [] : [Payloads[K]]): Promise<void> {
  const p: unknown = payload[0];
  const m = messages[key];
  switch (m.receivers) {
    case "all": {
      const keep = keepOf(key);
      return keep ? emit_to_all(m.name, p, keep) : emit_to_all(m.name, p);
    }
    case "holders":
      return toLabels(holdersOf((p as { noteId: string }).noteId), key, p);
    case "controller":
      return toLabels([controllerLabel], key, p);
    case "manager":
      return toLabels([managerLabel], key, p);
    case "note":
      return Promise.reject(new Error(m.name + " goes to a note's window: sendToNote"));
  }
}

/** Sends a message that goes to note windows to the window of the note `noteId` only. */
export function sendToNote<K extends MessageKey>(key: K, noteId: string, ...payload: Payloads[K] extends undefined ? [] : [Payloads[K]]): Promise<void> {
  return toLabels([noteWindowLabel(noteId)], key, payload[0]);
}
