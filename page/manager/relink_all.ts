// The footer's relink of every image and video note whose file is missing, one file dialog after
// another, then a reload everywhere and a summary.
import { send } from "../controller/shared/send";
import type { NoteRecord } from "../controller/shared/note_types";
import { findNote, noteList } from "../controller/shared/note_list.svelte";
import { relinkMediaNote } from "../media/relink_media_note";
import { keepUntilStored } from "./reload_notes";
import { fileNameOf } from "../media/media_types";
import { askYes, failureText, notify } from "./notice";

export function relinkTargets(notes: readonly NoteRecord[]): NoteRecord[] {
  return notes.filter((n) => (n.kind === "image" || n.kind === "video") && n.missing === true);
}

/** The relink's change, as the note now holds it, kept across the reload that follows the run. */
function keepRelink(noteId: string): void {
  const note = findNote(noteId);
  if (!note) return;
  keepUntilStored(noteId, { mediaPath: note.mediaPath, mime: note.mime, thumbPath: note.thumbPath ?? null, missing: false });
}

export async function relinkAllMissing(): Promise<void> {
  const targets = relinkTargets(noteList.list);
  if (targets.length === 0) {
    notify("欠損メディアはありません");
    return;
  }
  const yes = await askYes(`欠損 ${targets.length} 件 を順に再リンクします。`, {
    title: "欠損再リンク",
    kind: "info",
    okLabel: "開始",
    cancelLabel: "キャンセル",
  });
  if (!yes) return;
  let relinked = 0;
  let stopped = "";
  for (const target of targets) {
    try {
      if (await relinkMediaNote(target)) {
        relinked++;
        keepRelink(target.id);
      }
    } catch (e) {
      // The chosen file cannot be shown (a typed path that does not exist, say): the run ends
      // here, and the summary says so, with what it did before.
      console.warn("relink-all stopped", e);
      const left = targets.length - targets.indexOf(target);
      stopped = `\n${fileNameOf(target.mediaPath ?? "")} を再リンクできないため中断しました: ${failureText(e)}\n未処理 ${left} 件`;
      break;
    }
  }
  send("notesStoreChanged").catch((e) => console.warn("reload send failed", e));
  notify(`${relinked}/${targets.length} 件 再リンク完了${stopped}`, stopped ? "warning" : "info");
}
