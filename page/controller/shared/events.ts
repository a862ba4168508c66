// The cross-window messages: one table of who sends each, who gets it and whether it is kept for
// the controller, and their payloads.
import { type NoteRecord, type Patch, type TextSplice, type ZOrder } from "./note_types";

/** Who sends a message or gets it: a window's role, or the native side (the tray). */
export type MessageRole = "controller" | "manager" | "note" | "native";

/**
 * Where a message goes: every window (the sender's included), the windows that hold a copy of the
 * payload's note (the controller, the manager and the note's own window, the sender left out), one
 * window of a fixed role, or the window of the note the sender names.
 */
export type Receivers = "all" | "holders" | "controller" | "manager" | "note";

export interface Message {
  readonly name: string;
  readonly senders: readonly MessageRole[];
  readonly receivers: Receivers;
  /**
   * Kept for the controller by the native side until the note list that holds it is in the store:
   * a controller that comes back after its web process died gets it again. Such a message reaches
   * the controller only as a kept event.
   */
  readonly keptForController: boolean;
}

function message(name: string, senders: readonly MessageRole[], receivers: Receivers, keptForController = false): Message {
  return { name, senders, receivers, keptForController };
}

/** The cross-window messages, and the one event of the back end. */
export const messages = {
  noteContentUpdated: message("pn:note-content-updated", ["controller", "manager", "note"], "holders", true),
  /** A text note's markup told by the part that changed (a `TextSplice`), from the note's window. */
  noteContentSpliced: message("pn:note-content-spliced", ["note"], "holders", true),
  /** To a note's window: send the whole markup (the asking window's copy is not the splices' one). */
  noteContentWanted: message("pn:note-content-wanted", ["controller", "manager"], "note"),
  /** One patch for many notes, sent once: a bulk action on thousands of notes is one message. */
  notesContentUpdated: message("pn:notes-content-updated", ["controller", "manager"], "all", true),
  noteGeometry: message("pn:note-geometry", ["note"], "all", true),
  noteClosed: message("pn:note-closed", ["note"], "all"),
  newMediaFromDrop: message("pn:new-media-from-drop", ["manager", "note"], "all"),
  /** A note's window asks for its record, which comes over a channel of its own (note_record_channel.ts). */
  hydrateRequest: message("pn:hydrate-request", ["note"], "controller"),
  /** A note's window shows its record: the controller asks for the later windows once the first show. */
  noteShown: message("pn:note-shown", ["note"], "controller"),
  applyGeometry: message("pn:apply-geometry", ["manager", "note"], "all"),
  applyZOrder: message("pn:apply-z-order", ["controller"], "note"),
  applyClickThrough: message("pn:apply-click-through", ["controller"], "note"),
  /** To every window, or to the one note window that has just asked for its record. */
  transparentChanged: message("pn:transparent-changed", ["controller"], "all"),
  mgrAddNote: message("pn:mgr-add-note", ["manager"], "all"),
  mgrRemoveNote: message("pn:mgr-remove-note", ["manager"], "all"),
  mgrBulkRemove: message("pn:mgr-bulk-remove", ["manager"], "all"),
  /** An import from the manager, taken whole or not at all; answered with "pn:import-settled". */
  mgrImportNotes: message("pn:mgr-import-notes", ["manager"], "controller"),
  importSettled: message("pn:import-settled", ["controller"], "manager"),
  mgrSetZOrder: message("pn:mgr-set-z-order", ["manager"], "all"),
  mgrSetClickThrough: message("pn:mgr-set-click-through", ["manager"], "all"),
  mgrSetVisibility: message("pn:mgr-set-visibility", ["manager"], "all"),
  mgrFocusNote: message("pn:mgr-focus-note", ["manager"], "all"),
  notesStoreChanged: message("pn:notes-store-changed", ["manager"], "all"),
  storeNoteAdded: message("pn:store-note-added", ["controller"], "manager"),
  storeNoteRemoved: message("pn:store-note-removed", ["controller"], "manager"),
  openUrlForm: message("pn:open-url-form", ["controller"], "manager"),
  /** The manager's page listens to "pn:open-url-form". */
  managerListening: message("pn:manager-listening", ["manager"], "all"),
  trayMenu: message("tray-menu", ["native"], "controller"),
} as const satisfies Record<string, Message>;

export type MessageKey = keyof typeof messages;

/** The messages' names, by key. */
export const EV = Object.fromEntries(Object.entries(messages).map(([key, m]) => [key, m.name])) as {
  readonly [K in MessageKey]: string;
};

/** The message of an event name; undefined for a name of no message. */
export function messageNamed(name: string): Message | undefined {
  return Object.values(messages).find((m) => m.name === name);
}

// Payloads.
export interface NoteIdPayload {
  noteId: string;
}
export interface IdPayload {
  id: string;
}
export interface NoteContentUpdatedPayload {
  noteId: string;
  patch: Patch;
}
export interface NoteContentSplicedPayload {
  noteId: string;
  splice: TextSplice;
}
export interface NotesContentUpdatedPayload {
  noteIds: string[];
  patch: Patch;
}
export interface NoteGeometryPayload {
  noteId: string;
  x?: number;
  y?: number;
  w?: number;
  h?: number;
}
export type ApplyGeometryPayload = NoteGeometryPayload;
export interface NewMediaFromDropPayload {
  path: string;
}
export interface ApplyZOrderPayload {
  noteId: string;
  order: ZOrder;
}
export interface ApplyClickThroughPayload {
  noteId: string;
  on: boolean;
}
export interface TransparentChangedPayload {
  on: boolean;
}
export interface NotePayload {
  note: NoteRecord;
}
export interface IdsPayload {
  ids: string[];
}
export interface SetVisibilityPayload {
  noteId: string;
  visible: boolean;
}
export type ImportMode = "merge" | "replace";
export interface ImportNotesPayload {
  requestId: string;
  mode: ImportMode;
  notes: NoteRecord[];
  /** Replace: the ids of notes that stay (the file holds records of theirs that were left out). */
  keep?: string[];
}
/** Ids of the notes added and of the notes a replace removed; or why nothing changed. */
export type ImportSettledPayload =
  | { requestId: string; added: string[]; removed: string[] }
  | { requestId: string; error: string };

/** The payload of each message (undefined: it carries none). */
export interface Payloads {
  noteContentUpdated: NoteContentUpdatedPayload;
  noteContentSpliced: NoteContentSplicedPayload;
  noteContentWanted: NoteIdPayload;
  notesContentUpdated: NotesContentUpdatedPayload;
  noteGeometry: NoteGeometryPayload;
  noteClosed: NoteIdPayload;
  newMediaFromDrop: NewMediaFromDropPayload;
  hydrateRequest: NoteIdPayload;
  noteShown: NoteIdPayload;
  applyGeometry: ApplyGeometryPayload;
  applyZOrder: ApplyZOrderPayload;
  applyClickThrough: ApplyClickThroughPayload;
  transparentChanged: TransparentChangedPayload;
  mgrAddNote: NotePayload;
  mgrRemoveNote: IdPayload;
  mgrBulkRemove: IdsPayload;
  mgrImportNotes: ImportNotesPayload;
  importSettled: ImportSettledPayload;
  mgrSetZOrder: ApplyZOrderPayload;
  mgrSetClickThrough: ApplyClickThroughPayload;
  mgrSetVisibility: SetVisibilityPayload;
  mgrFocusNote: NoteIdPayload;
  notesStoreChanged: undefined;
  storeNoteAdded: NotePayload;
  storeNoteRemoved: IdPayload;
  openUrlForm: undefined;
  managerListening: undefined;
  trayMenu: string;
}
