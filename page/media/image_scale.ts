// The image note's scale menu: window sizes as fractions or multiples of the picture's own size.
import { noteWindowMinSize } from "../controller/shared/note_types";
import { roundHalfUp } from "./media_limits";

export const imageScaleSteps: readonly { label: string; factor: number }[] = [
  { label: "25%", factor: 0.25 },
  { label: "50%", factor: 0.5 },
  { label: "75%", factor: 0.75 },
  { label: "100% (原寸)", factor: 1 },
  { label: "125%", factor: 1.25 },
  { label: "150%", factor: 1.5 },
  { label: "200%", factor: 2 },
  { label: "300%", factor: 3 },
];

/** The smallest width and height a step sets, each side on its own. */
export const imageScaleMinSize = Object.freeze({ w: 60, h: 40 });

/**
 * The note size of step `factor` for a picture of natural size `w` by `h`, or null while the
 * picture has no size. Held to the window's own minimum too, so record and window agree.
 */
export function scaleStepSize(natural: { w: number; h: number }, factor: number): { w: number; h: number } | null {
  if (!(natural.w > 0 && natural.h > 0)) return null;
  return {
    w: Math.max(imageScaleMinSize.w, noteWindowMinSize.w, roundHalfUp(natural.w * factor)),
    h: Math.max(imageScaleMinSize.h, noteWindowMinSize.h, roundHalfUp(natural.h * factor)),
  };
}
