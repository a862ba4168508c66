// WebP bytes of a canvas. This web view's canvas answers PNG when asked for WebP, so the pixels go
// through a WebP encoder of our own then; PNG bytes never end up under a ".webp" name.
import encodeWithWasm from "@jsquash/webp/encode";

/** True for bytes that start like a WebP file ("RIFF", four size bytes, "WEBP"). */
export function isWebp(bytes: Uint8Array): boolean {
  const tag = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return bytes.length >= 12 && tag(0) === "RIFF" && tag(8) === "WEBP";
}

// Asked once per page: the answer does not change while the page lives.
let canvasEncodesWebp: boolean | undefined;

function canvasBlob(canvas: HTMLCanvasElement, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob(resolve, "image/webp", quality);
    } catch {
      resolve(null);
    }
  });
}

/** The canvas as WebP at `quality` (0 to 1), or null when no picture could be made. */
export async function encodeCanvasWebp(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array | null> {
  if (canvasEncodesWebp !== false) {
    const blob = await canvasBlob(canvas, quality);
    const bytes = blob ? new Uint8Array(await blob.arrayBuffer()) : null;
    canvasEncodesWebp = bytes !== null && isWebp(bytes);
    if (canvasEncodesWebp) return bytes;
  }
  const context = canvas.getContext("2d");
  if (!context) return null;
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  const bytes = new Uint8Array(await encodeWithWasm(pixels, { quality: Math.round(quality * 100) }));
  return isWebp(bytes) ? bytes : null;
}
