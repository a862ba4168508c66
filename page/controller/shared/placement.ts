// Where a new note goes (near the centre of the available screen), and the record of a new text note.
import { defaultTextColor, screenFallbackSize, textNoteSize, type NoteRecord, type Point } from "./note_types";
import { newNoteId } from "./note_list.svelte";

export const placementJitter = 60;
export const placementMargin = 20;

function availableSize(): { w: number; h: number } {
  let w: number | undefined;
  let h: number | undefined;
  try {
    const s = globalThis.screen;
    if (s) {
      if (typeof s.availWidth === "number" && Number.isFinite(s.availWidth)) w = s.availWidth;
      if (typeof s.availHeight === "number" && Number.isFinite(s.availHeight)) h = s.availHeight;
    }
  } catch {
    // no screen object
  }
  return { w: w ?? screenFallbackSize.w, h: h ?? screenFallbackSize.h };
}

/** The position of a new w by h window: whole numbers, at least 20, about the screen's centre. */
export function randomCenter(w: number, h: number, random: () => number = Math.random): Point {
  const screen = availableSize();
  const j1 = random() * 120 - placementJitter;
  const j2 = random() * 120 - placementJitter;
  // Math.round sends a value exactly halfway to the upper whole number.
  const x = Math.max(placementMargin, Math.round(screen.w / 2 - w / 2 + j1));
  const y = Math.max(placementMargin, Math.round(screen.h / 2 - h / 2 + j2));
  return { x, y };
}

/** A new empty text note of the default colour and size, placed by `randomCenter`. */
export function makeTextNote(): NoteRecord {
  const { x, y } = randomCenter(textNoteSize.w, textNoteSize.h);
  const now = Date.now();
  return {
    id: newNoteId(now),
    kind: "text",
    x,
    y,
    w: textNoteSize.w,
    h: textNoteSize.h,
    z: 1,
    bgColor: defaultTextColor,
    contentHTML: "",
    createdAt: now,
    updatedAt: now,
  };
}
