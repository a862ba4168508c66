// What the bulk bar does to the selected notes. Each change is applied to the manager's copy at
// once and announced to every window (the controller stores it and drives the windows); the
// per-note requests follow all of the patch's announcements, in selection order.
import { send } from "../controller/shared/send";
import type { NoteRecord, ZOrder } from "../controller/shared/note_types";
import { patchNote, patchNotes } from "../controller/shared/tell";
import { removeNotes } from "./manager_edits";
import { editTags, type TagMode } from "./tag_edit";
import { askYes } from "./notice";

function failed(e: unknown): void {
  console.error("send failed", e);
}

export function deleteQuestion(count: number): string {
  return `${count} 件の付箋を削除する。元に戻せない。`;
}

/** After a yes: the notes leave the list here, the controller deletes them; true when deleted. */
export async function deleteSelected(ids: readonly string[]): Promise<boolean> {
  const yes = await askYes(deleteQuestion(ids.length), {
    title: "付箋の削除",
    kind: "warning",
    okLabel: "削除",
    cancelLabel: "キャンセル",
  });
  if (yes) await removeNotes([...ids]);
  return yes;
}

export function setVisibility(ids: readonly string[], visible: boolean): void {
  patchNotes([...ids], { hidden: !visible });
  for (const noteId of ids) send("mgrSetVisibility", { noteId, visible }).catch(failed);
}

export function setZOrder(ids: readonly string[], order: ZOrder): void {
  patchNotes([...ids], { alwaysOnTop: order === "top", alwaysOnBottom: order === "bottom" });
  for (const noteId of ids) send("mgrSetZOrder", { noteId, order }).catch(failed);
}

export function setClickThrough(ids: readonly string[], on: boolean): void {
  patchNotes([...ids], { clickThrough: on });
  for (const noteId of ids) send("mgrSetClickThrough", { noteId, on }).catch(failed);
}

/** Colours the text notes among them; false when there is none (nothing changes). */
export function colourTextNotes(notes: readonly NoteRecord[], bgColor: string): boolean {
  const ids = notes.filter((n) => n.kind === "text").map((n) => n.id);
  if (ids.length === 0) return false;
  patchNotes(ids, { bgColor });
  return true;
}

/** Into a folder, or (null) out of every folder. */
export function moveToFolder(ids: readonly string[], folder: string | null): void {
  patchNotes([...ids], { folder });
}

/** Each note, in list order, gets its own new tag list (an empty one when nothing remains). */
export function applyTags(notes: readonly NoteRecord[], chosen: readonly string[], mode: TagMode): void {
  for (const note of notes) patchNote(note.id, { tags: editTags(note.tags, chosen, mode) });
}
