// The cross-window events, and the one event of the back end.
import { controllerLabel, type NoteRecord, type Patch, type TextSplice, type ZOrder } from "./note_types";

export const EV = {
  noteContentUpdated: "pn:note-content-updated",
  /** A text note's markup told by the part that changed (a `TextSplice`), from the note's window. */
  noteContentSpliced: "pn:note-content-spliced",
  /** To a note's window: send the whole markup (the asking window's copy is not the splices' one). */
  noteContentWanted: "pn:note-content-wanted",
  /** One patch for many notes, sent once: a bulk action on thousands of notes is one message. */
  notesContentUpdated: "pn:notes-content-updated",
  noteGeometry: "pn:note-geometry",
  noteClosed: "pn:note-closed",
  newMediaFromDrop: "pn:new-media-from-drop",
  hydrateRequest: "pn:hydrate-request",
  hydrate: "pn:hydrate",
  applyGeometry: "pn:apply-geometry",
  applyZOrder: "pn:apply-z-order",
  applyClickThrough: "pn:apply-click-through",
  transparentChanged: "pn:transparent-changed",
  mgrAddNote: "pn:mgr-add-note",
  mgrRemoveNote: "pn:mgr-remove-note",
  mgrBulkRemove: "pn:mgr-bulk-remove",
  /** An import from the manager, taken whole or not at all; answered with "pn:import-settled". */
  mgrImportNotes: "pn:mgr-import-notes",
  importSettled: "pn:import-settled",
  mgrSetZOrder: "pn:mgr-set-z-order",
  mgrSetClickThrough: "pn:mgr-set-click-through",
  mgrSetVisibility: "pn:mgr-set-visibility",
  mgrFocusNote: "pn:mgr-focus-note",
  notesStoreChanged: "pn:notes-store-changed",
  storeNoteAdded: "pn:store-note-added",
  storeNoteRemoved: "pn:store-note-removed",
  openUrlForm: "pn:open-url-form",
  /** The manager's page listens to "pn:open-url-form" (manager to every window). */
  managerListening: "pn:manager-listening",
  trayMenu: "tray-menu",
} as const;

/**
 * Who gets the patches kept (`keep` of the emits): the controller, until the note list that holds
 * them is in the store. A controller that comes back after the web process died gets them again.
 */
export const keptByController: readonly string[] = [controllerLabel];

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
