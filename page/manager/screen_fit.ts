// The available area of the screen the manager is on, and whether a note lies inside it. The web
// view reports the work area of the manager's monitor, its origin included (availLeft, availTop),
// so a layout of several monitors is measured where the manager is; where only a size can be
// read, the area starts at (0, 0).
import { screenFallbackSize } from "../controller/shared/note_types";

export interface ScreenSize {
  vw: number;
  vh: number;
  /** The area's left and top edges; 0 when absent. */
  x?: number;
  y?: number;
}

export interface Geometry {
  x: number;
  y: number;
  w: number;
  h: number;
}

const edgeMargin = 20;
const minWidth = 120;
const minHeight = 60;

function finite(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

export function availableScreenSize(): Required<ScreenSize> {
  let s: (Screen & { availLeft?: unknown; availTop?: unknown }) | undefined;
  try {
    s = globalThis.screen;
  } catch {
    s = undefined;
  }
  const vw = finite(s?.availWidth);
  const vh = finite(s?.availHeight);
  return {
    vw: vw && vw > 0 ? vw : screenFallbackSize.w,
    vh: vh && vh > 0 ? vh : screenFallbackSize.h,
    x: finite(s?.availLeft) ?? 0,
    y: finite(s?.availTop) ?? 0,
  };
}

/** The note moved (and shrunk where it does not fit, never below 120 by 60) 20 px inside the area. */
export function fitOnScreen(note: Geometry, screen: ScreenSize): Geometry {
  const ox = screen.x ?? 0;
  const oy = screen.y ?? 0;
  const w = Math.min(note.w, Math.max(minWidth, screen.vw - 2 * edgeMargin));
  const h = Math.min(note.h, Math.max(minHeight, screen.vh - 2 * edgeMargin));
  const x = ox + Math.max(edgeMargin, Math.min(note.x - ox, screen.vw - w - edgeMargin));
  const y = oy + Math.max(edgeMargin, Math.min(note.y - oy, screen.vh - h - edgeMargin));
  return { x, y, w, h };
}

/** True when any part of the note lies outside the area; touching an edge is inside. */
export function isOffScreen(note: Geometry, screen: ScreenSize): boolean {
  const ox = screen.x ?? 0;
  const oy = screen.y ?? 0;
  return note.x < ox || note.y < oy || note.x + note.w > ox + screen.vw || note.y + note.h > oy + screen.vh;
}
