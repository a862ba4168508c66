// Off-screen recovery and the two layouts of the footer. They act on the selected notes, or on all
// notes while nothing is selected, in the list's stored order. Each moved note gets one local
// patch and two announcements: its record everywhere, and its window's new place.
import { send } from "../controller/shared/send";
import type { ApplyGeometryPayload } from "../controller/shared/events";
import type { NoteRecord, Patch } from "../controller/shared/note_types";
import { noteList, applyNotePatch } from "../controller/shared/note_list.svelte";
import { availableScreenSize, fitOnScreen, isOffScreen } from "./screen_fit";
import { notify } from "./notice";

export type ArrangeMode = "grid" | "cascade";

export const gridDefaults = Object.freeze({ w: 320, h: 240, gap: 20 });
export const cascadeStep = 28;
export const cascadeOrigin = Object.freeze({ x: 60, y: 60 });
export const noneOffScreenMessage = "画面外の付箋はありません";

function ignore(): void {
  // announcements are not awaited; the records keep the new geometry whatever a window does
}

function moveNote(noteId: string, patch: Patch): void {
  applyNotePatch(noteId, patch);
  send("noteContentUpdated", { noteId, patch }).catch(ignore);
  send("applyGeometry", { noteId, ...patch } as ApplyGeometryPayload).catch(ignore);
}

/** The selected notes (list order) while some are selected, else every note. */
export function targetNotes(selectedNotes: readonly NoteRecord[]): NoteRecord[] {
  return selectedNotes.length > 0 ? [...selectedNotes] : [...noteList.list];
}

/** Brings each note that lies partly outside the screen back inside it; answers how many moved. */
export async function recoverOffScreenNotes(notes: readonly NoteRecord[]): Promise<number> {
  const screen = await availableScreenSize();
  let moved = 0;
  for (const note of notes) {
    if (!isOffScreen(note, screen)) continue;
    const { x, y, w, h } = fitOnScreen(note, screen);
    moveNote(note.id, { x, y, w, h });
    moved++;
  }
  return moved;
}

/** Equal cells in rows as wide as the screen allows; rows go on past the bottom edge. */
export async function arrangeGrid(
  notes: readonly NoteRecord[],
  cell: { w: number; h: number; gap: number } = gridDefaults,
): Promise<void> {
  const screen = await availableScreenSize();
  const columns = Math.max(1, Math.floor((screen.vw - cell.gap) / (cell.w + cell.gap)));
  notes.forEach((note, i) => {
    const column = i % columns;
    const row = Math.floor(i / columns);
    moveNote(note.id, {
      x: screen.x + cell.gap + column * (cell.w + cell.gap),
      y: screen.y + cell.gap + row * (cell.h + cell.gap),
      w: cell.w,
      h: cell.h,
    });
  });
}

/** A diagonal from the origin (within the screen's area), sizes kept. */
export async function arrangeCascade(notes: readonly NoteRecord[], step = cascadeStep, origin = cascadeOrigin): Promise<void> {
  const screen = await availableScreenSize();
  notes.forEach((note, i) => {
    moveNote(note.id, { x: screen.x + origin.x + step * i, y: screen.y + origin.y + step * i });
  });
}

export async function runOffScreenRecovery(selectedNotes: readonly NoteRecord[]): Promise<void> {
  if ((await recoverOffScreenNotes(targetNotes(selectedNotes))) === 0) notify(noneOffScreenMessage);
}

export async function runArrange(mode: ArrangeMode, selectedNotes: readonly NoteRecord[]): Promise<void> {
  const notes = targetNotes(selectedNotes);
  if (mode === "grid") await arrangeGrid(notes);
  else await arrangeCascade(notes);
}
