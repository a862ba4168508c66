// How long media may take to load, and the sizes of new media notes and video thumbnails.

/** Longest wait for a picture to load, and for a video's metadata. */
export const mediaLoadTimeoutMs = 8000;
/** Longest wait for a video to reach the frame that becomes its thumbnail. */
export const seekWaitMs = 2000;
/** Widest video thumbnail; narrower videos keep their width. */
export const videoThumbMaxWidth = 480;
/** WebP quality of a video thumbnail, 0 to 1. */
export const videoThumbQuality = 0.85;
/** Longer side of a new image note whose picture size is known. */
export const imageNoteLongSide = 400;
/** Size of a new image note whose picture size is unknown. */
export const imageNoteFallbackSize = Object.freeze({ w: 320, h: 240 });
/** Height over width of a video that reports no size. */
const fallbackVideoShape = 0.5625;

export function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

/** Size of a new image note for a picture of width / height `aspectRatio`. */
export function imageNoteSize(aspectRatio: number | undefined): { w: number; h: number } {
  if (aspectRatio === undefined || !(aspectRatio > 0) || !Number.isFinite(aspectRatio)) return { ...imageNoteFallbackSize };
  if (aspectRatio >= 1) return { w: imageNoteLongSide, h: Math.max(1, roundHalfUp(imageNoteLongSide / aspectRatio)) };
  return { w: Math.max(1, roundHalfUp(imageNoteLongSide * aspectRatio)), h: imageNoteLongSide };
}

/** The time, in seconds, of the frame that becomes a video's thumbnail. */
export function thumbSeekTime(duration: number): number {
  const d = Number.isNaN(duration) || duration === 0 ? 2 : duration;
  return Math.min(1, d / 10);
}

/** The size of a video's thumbnail for a video of `width` by `height` (0 when unknown). */
export function videoThumbSize(width: number, height: number): { w: number; h: number } {
  const w = width > 0 ? Math.min(videoThumbMaxWidth, width) : videoThumbMaxWidth;
  const shape = width > 0 && height > 0 ? height / width : fallbackVideoShape;
  return { w, h: Math.max(1, roundHalfUp(w * shape)) };
}
