// The cross-window events, and the one event of the back end.
import type { NoteRecord, Patch, ZOrder } from "./note_types";

export const EV = {
  noteContentUpdated: "pn:note-content-updated",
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

export type EventName = (typeof EV)[keyof typeof EV];

// Individual names, for code that prefers them.
export const EV_NOTE_CONTENT_UPDATED = EV.noteContentUpdated;
export const EV_NOTE_GEOMETRY = EV.noteGeometry;
export const EV_NOTE_CLOSED = EV.noteClosed;
export const EV_NEW_MEDIA_FROM_DROP = EV.newMediaFromDrop;
export const EV_HYDRATE_REQUEST = EV.hydrateRequest;
export const EV_HYDRATE = EV.hydrate;
export const EV_APPLY_GEOMETRY = EV.applyGeometry;
export const EV_APPLY_Z_ORDER = EV.applyZOrder;
export const EV_APPLY_CLICK_THROUGH = EV.applyClickThrough;
export const EV_TRANSPARENT_CHANGED = EV.transparentChanged;
export const EV_MGR_ADD_NOTE = EV.mgrAddNote;
export const EV_MGR_REMOVE_NOTE = EV.mgrRemoveNote;
export const EV_MGR_BULK_REMOVE = EV.mgrBulkRemove;
export const EV_MGR_SET_Z_ORDER = EV.mgrSetZOrder;
export const EV_MGR_SET_CLICK_THROUGH = EV.mgrSetClickThrough;
export const EV_MGR_SET_VISIBILITY = EV.mgrSetVisibility;
export const EV_MGR_FOCUS_NOTE = EV.mgrFocusNote;
export const EV_NOTES_STORE_CHANGED = EV.notesStoreChanged;
export const EV_STORE_NOTE_ADDED = EV.storeNoteAdded;
export const EV_STORE_NOTE_REMOVED = EV.storeNoteRemoved;
export const EV_OPEN_URL_FORM = EV.openUrlForm;
export const EV_TRAY_MENU = EV.trayMenu;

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
export type HydratePayload = NoteRecord;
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
