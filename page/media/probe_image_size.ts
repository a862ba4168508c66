// The natural size of a picture file, read through its local-file address.
import { local_file_url } from "../platform";
import { mediaLoadTimeoutMs } from "./media_limits";

export interface ImageSize {
  w: number;
  h: number;
}

/** The picture's natural size; null when it does not load in time or has no size. */
export function probeImageSize(path: string): Promise<ImageSize | null> {
  return new Promise((resolve) => {
    const img = new Image();
    let done = false;
    const finish = (size: ImageSize | null, error?: string) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (error) console.warn("image probe failed", error);
      img.onload = img.onerror = null;
      img.removeAttribute("src");
      resolve(size);
    };
    const timer = setTimeout(() => finish(null, "image load timeout"), mediaLoadTimeoutMs);
    img.onload = () => {
      const w = img.naturalWidth;
      const h = img.naturalHeight;
      finish(w > 0 && h > 0 ? { w, h } : null);
    };
    img.onerror = () => finish(null, "image load failed");
    try {
      img.src = local_file_url(path);
    } catch (e) {
      finish(null, String(e));
    }
  });
}
