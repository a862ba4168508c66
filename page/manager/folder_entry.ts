// The sidebar's entries as the targets of a row drag. The fixed entries are told apart from the
// folders by their own attribute, so a folder named like one of them is still a folder.
import type { FolderFilter } from "./filter_notes";

/** A sidebar entry that notes can be dropped on: the unsorted one, or a folder. */
export type FolderEntry = Exclude<FolderFilter, null>;

export function sameEntry(a: FolderFilter, b: FolderFilter): boolean {
  if (a === null || b === null) return a === b;
  if ("unsorted" in a) return "unsorted" in b;
  return "folder" in b && a.folder === b.folder;
}

/** The entry of the nearest sidebar item at a point; null for "all" or no entry. */
export function folderEntryAt(x: number, y: number): FolderEntry | null {
  const item = document.elementFromPoint(x, y)?.closest(".folder-item");
  if (!(item instanceof HTMLElement)) return null;
  switch (item.dataset.entry) {
    case "unsorted":
      return { unsorted: true };
    case "folder":
      return typeof item.dataset.folder === "string" ? { folder: item.dataset.folder } : null;
    default:
      return null;
  }
}
