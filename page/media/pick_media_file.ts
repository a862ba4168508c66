// The open-file dialog for one image or video file.
import { open_file_dialog } from "../platform";
import { imageExtensions, videoExtensions } from "./media_types";

/** The dialog's title: what it picks. */
export const mediaFileDialogTitle = "画像・動画ファイルを選択";

export async function pickMediaFile(): Promise<string | null> {
  const chosen = await open_file_dialog({
    title: mediaFileDialogTitle,
    multiple: false,
    filters: [
      { name: "Media", extensions: [...imageExtensions, ...videoExtensions] },
      { name: "All", extensions: ["*"] },
    ],
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}
