// Which files are media files, and their MIME types, by extension.

export const imageExtensions = ["png", "jpg", "jpeg", "gif", "webp", "bmp", "apng"] as const;
export const videoExtensions = ["mp4", "webm", "ogv", "mov"] as const;

export type MediaKind = "image" | "video";

const mimeTypes: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  apng: "image/apng",
  mp4: "video/mp4",
  webm: "video/webm",
  ogv: "video/ogg",
  mov: "video/quicktime",
};

function normalize(ext: string): string {
  const lower = ext.toLowerCase();
  return lower.startsWith(".") ? lower.slice(1) : lower;
}

export function mediaKindOf(ext: string): MediaKind | null {
  const e = normalize(ext);
  if ((imageExtensions as readonly string[]).includes(e)) return "image";
  if ((videoExtensions as readonly string[]).includes(e)) return "video";
  return null;
}

export function mimeTypeOf(ext: string): string {
  return mimeTypes[normalize(ext)] ?? "application/octet-stream";
}

/** The last segment of a path; backslashes count as separators. */
export function fileNameOf(path: string): string {
  const p = path.replace(/\\/g, "/");
  return p.slice(p.lastIndexOf("/") + 1);
}

/** The text after the last "." of the file name, or "". */
export function fileExtensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1);
}
