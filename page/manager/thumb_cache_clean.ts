// The footer's clean-up of the thumbnail folder: it reports the folder's entries, their size and
// how many belong to no note, and on a yes deletes those. A thumbnail is kept while the manager's
// copy or the store names its note: a note made in another window a moment ago may not have
// reached the manager yet, and the controller sets a change into the store within its save wait,
// so the store is read again once that wait has passed since the listing.
import { commands, store_get } from "../platform";
import { noteList } from "../controller/shared/note_list.svelte";
import { openNoteStore, saveMaxWaitMs } from "../store/note_file";
import { formatByteSize } from "./byte_size";
import { askYes, failureText, notify } from "./notice";

/** Time after the listing by which a change the controller had applied is in the store. */
export const storeSettleMs = saveMaxWaitMs + 200;

async function idsInUse(): Promise<Set<string>> {
  const ids = new Set(noteList.list.map((n) => n.id));
  const stored = await store_get<unknown>(await openNoteStore(), "notes");
  if (Array.isArray(stored))
    for (const entry of stored) {
      const id = (entry as { id?: unknown } | null)?.id;
      if (typeof id === "string") ids.add(id);
    }
  return ids;
}

function countOf(ids: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const id of ids) counts.set(id, (counts.get(id) ?? 0) + 1);
  return counts;
}

/** Entries of the orphans' ids that the second listing no longer holds. */
function entriesGone(orphans: readonly string[], listedAfter: readonly string[]): number {
  const left = countOf(listedAfter);
  let gone = 0;
  for (const [id, count] of countOf(orphans)) gone += Math.max(0, count - (left.get(id) ?? 0));
  return gone;
}

export function cleanupQuestion(total: number, before: number, orphans: number): string {
  return ["サムネイルキャッシュ", `合計: ${total} 件 (${formatByteSize(before)})`, `未使用 (孤立): ${orphans} 件`, "", "孤立サムネを削除する?"].join(
    "\n",
  );
}

export async function cleanThumbCache(): Promise<void> {
  try {
    const listed = await commands.list_thumb_ids();
    const listedAt = Date.now();
    const inUse = await idsInUse();
    let orphans = listed.filter((id) => !inUse.has(id));
    const before = await commands.thumb_dir_size();
    const yes = await askYes(cleanupQuestion(listed.length, before, orphans.length), {
      title: "キャッシュ整理",
      kind: "info",
      okLabel: "削除",
      cancelLabel: "キャンセル",
    });
    if (!yes) return;
    if (orphans.length === 0) {
      notify("孤立サムネはありません");
      return;
    }
    const wait = listedAt + storeSettleMs - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    const nowInUse = await idsInUse();
    orphans = orphans.filter((id) => !nowInUse.has(id));
    for (const id of orphans) {
      try {
        await commands.delete_thumb(id);
      } catch (e) {
        console.warn("delete thumb failed", id, e);
      }
    }
    const after = await commands.thumb_dir_size();
    const gone = entriesGone(orphans, await commands.list_thumb_ids());
    notify(`${gone} 件削除完了\n${formatByteSize(before)} → ${formatByteSize(after)}`);
  } catch (e) {
    notify("失敗: " + failureText(e), "error");
  }
}
