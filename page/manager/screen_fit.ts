// The available area of the screen the manager is on, and whether a note lies inside it. The
// native side tells the work area of the manager's monitor, its origin included, so a layout of
// several monitors is measured where the manager is; where only the page's own report of a size
// can be had, the area starts at (0, 0).
import { commands } from "../platform";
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

function finite(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

/** The page's own report: a size only. */
function pageScreenSize(): Required<ScreenSize> {
  let s: Screen | undefined;
  try {
    s = globalThis.screen;
  } catch {
    s = undefined;
  }
  const vw = s?.availWidth;
  const vh = s?.availHeight;
  return {
    vw: finite(vw) && vw > 0 ? vw : screenFallbackSize.w,
    vh: finite(vh) && vh > 0 ? vh : screenFallbackSize.h,
    x: 0,
    y: 0,
  };
}

export async function availableScreenSize(): Promise<Required<ScreenSize>> {
  try {
    const area = await commands.monitor_work_area();
    if (area && [area.x, area.y].every(finite) && [area.width, area.height].every((v) => finite(v) && v > 0))
      return { x: area.x, y: area.y, vw: area.width, vh: area.height };
  } catch (e) {
    console.warn("work area unknown", e);
  }
  return pageScreenSize();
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
