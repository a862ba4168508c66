// Creating a folder from the sidebar and deleting one by right click. Deleting clears the folder
// of every note in it, in the manager at once and, through the events, everywhere and in the store.
import { show_message_dialog } from "../platform";
import { askYes } from "./notice";
import { noteList } from "../controller/shared/note_list.svelte";
import { patchNote } from "../controller/shared/tell";
import { addFolder, isReservedFolderName, removeFolder } from "./folders";
import type { LibraryView } from "./library_view.svelte";

/** True (and the user is told) when a typed name is that of a fixed sidebar entry. */
export function refusedFolderName(name: string): boolean {
  if (!isReservedFolderName(name)) return false;
  show_message_dialog(`「${name}」はフォルダ名に使えません`, { title: "Pinora", kind: "warning" }).catch(() => undefined);
  return true;
}

/** Adds the typed folder and shows it; an empty name does nothing, a fixed entry's name is refused. */
export function createFolder(view: LibraryView, typed: string): void {
  const name = typed.trim();
  if (name === "" || refusedFolderName(name)) return;
  addFolder(name);
  view.folderFilter = { folder: name };
}

export async function deleteFolderAsked(view: LibraryView, name: string): Promise<void> {
  const yes = await askYes(`フォルダ「${name}」を削除する? (中のノートは未分類化)`, {
    title: "フォルダの削除",
    kind: "warning",
    okLabel: "削除",
    cancelLabel: "キャンセル",
  });
  if (!yes) return;
  const ids = noteList.list.filter((n) => n.folder === name).map((n) => n.id);
  for (const id of ids) patchNote(id, { folder: null });
  removeFolder(name);
  const filter = view.folderFilter;
  if (filter !== null && "folder" in filter && filter.folder === name) view.folderFilter = null;
}
