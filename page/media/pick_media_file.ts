// The open-file dialog for one image or video file.
import { open_file_dialog } from "../platform";
import { imageExtensions, videoExtensions } from "./media_types";

export async function pickMediaFile(): Promise<string | null> {
  const chosen = await open_file_dialog({
    multiple: false,
    filters: [
      { name: "Media", extensions: [...imageExtensions, ...videoExtensions] },
      { name: "All", extensions: ["*"] },
    ],
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}
