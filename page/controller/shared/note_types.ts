// The note record, the mode record and the constants shared by every window.

import type { ZOrder } from "../../platform";
import { TextPieces } from "./text_pieces";
export type { ZOrder };

/** The stacking orders of a note window, in this order. */
export const zOrders: readonly ZOrder[] = ["top", "normal", "bottom"];

export type NoteKind = "text" | "image" | "video" | "embed";

/** The fields of a note record that the program itself reads or writes. */
export interface NoteFields {
  id: string;
  kind: NoteKind;
  x: number;
  y: number;
  w: number;
  h: number;
  z: number;
  createdAt: number;
  updatedAt: number;
  hidden?: boolean;
  alwaysOnTop?: boolean;
  alwaysOnBottom?: boolean;
  clickThrough?: boolean;
  opacity?: number;
  folder?: string;
  tags?: string[];
  collapsed?: boolean;
  // text notes
  bgColor?: string;
  contentHTML?: string;
  // image and video notes
  mediaPath?: string;
  mime?: string;
  thumbPath?: string;
  aspectRatio?: number;
  missing?: boolean;
  muted?: boolean;
  loop?: boolean;
  autoplay?: boolean;
  caption?: string;
  // web-video notes
  url?: string;
  embedKind?: "youtube";
  videoId?: string;
  title?: string;
}

/**
 * A note record: the named fields plus any other field (from an import or a later version), which every
 * load, patch and save keeps unchanged. An unset optional field is absent, never null.
 */
export interface NoteRecord extends NoteFields {
  [extra: string]: unknown;
}

/**
 * A patch: a partial record. Each key replaces the field of that name; a key whose value is null
 * removes the field (in every window and in the store file). `updatedAt` is always set by the
 * window that applies it.
 */
export type Patch = { [K in keyof NoteFields]?: NoteFields[K] | null } & { [extra: string]: unknown };

/**
 * A change of a long text field told by the part that changed: of the text of `base` characters,
 * the `remove` characters from `at` on give way to `insert`. Made from one copy of the text, it
 * applies only to a copy of that length.
 */
export interface TextSplice {
  at: number;
  remove: number;
  insert: string;
  base: number;
}

/**
 * The text with the splice made, or null when the splice was not made from a text of its length
 * or would cut a character in two (a note's window splices whole nodes' markup, never inside one).
 */
export function splicedText(text: unknown, s: TextSplice): string | null {
  if (typeof text !== "string") return null;
  const pieces = new TextPieces(text);
  return pieces.splice(s) ? pieces.text : null;
}

/** The global switches (store key "mode"). */
export interface ModeRecord {
  zOrder: ZOrder;
  transparent: boolean;
}

export interface Size {
  readonly w: number;
  readonly h: number;
}
export interface Point {
  x: number;
  y: number;
}

/** Background of a text note without `bgColor`, and the `bgColor` of a new text note. */
export const defaultTextColor = "rgba(255, 250, 220, 0.96)";
/** A new text note is 280 by 200. */
export const textNoteSize: Size = Object.freeze({ w: 280, h: 200 });
/** A new media or web-video note is placed as if it were 480 by 270. */
export const mediaNoteSize: Size = Object.freeze({ w: 480, h: 270 });
/** The screen size when the page cannot tell the available screen size. */
export const screenFallbackSize: Size = Object.freeze({ w: 1280, h: 800 });
/** Minimum size of every note window. */
export const noteWindowMinSize: Size = Object.freeze({ w: 120, h: 32 });
/** Height of the window of a note whose `collapsed` is true. */
export const collapsedHeight = 32;

/** Window label of a note's window. */
export function noteWindowLabel(noteId: string): string {
  return "note-" + noteId;
}
export const notePrefix = "note-";
export const managerLabel = "manager";
/** The hidden window that owns the note list. */
export const controllerLabel = "controller";

/** True for a value that can stand in the note list: an object with a text `id`. */
export function isNoteRecord(value: unknown): value is NoteRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value) && typeof (value as { id?: unknown }).id === "string";
}
