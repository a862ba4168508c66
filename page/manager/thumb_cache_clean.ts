// The footer's clean-up of the thumbnail folder: it reports the folder's entries, their size and
// how many belong to no note, and on a yes deletes those. It offers exactly the files that deleting
// a thumbnail removes (the id with .webp, .png or .jpg); an orphan entry of any other kind stays,
// and the question names it with the reason. The report counts what is gone and names what is not.
//
// A thumbnail is kept while the manager's copy or the store names its note: a note made in another
// window a moment ago may not have reached the manager yet, and the controller sets a change into
// the store within its save wait, so the store is read again once that wait has passed since the
// listing.
import { commands, store_get, type ThumbEntry } from "../platform";
import { noteList } from "../controller/shared/note_list.svelte";
import { openNoteStore, saveMaxWaitMs } from "../store/note_file";
import { formatByteSize } from "./byte_size";
import { failureReason } from "./failure_reason";
import { askYes, failureText, notify } from "./notice";

/** Time after the listing by which a change the controller had applied is in the store. */
export const storeSettleMs = saveMaxWaitMs + 200;
/** Entries named one by one in a message; the rest are counted. */
export const namedEntriesMax = 10;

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

/** Why the clean-up leaves an orphan entry that is no thumbnail file. */
export function keptReason(entry: ThumbEntry): string {
  if (entry.kind === "folder") return "フォルダは削除しません";
  if (entry.kind === "link") return "リンクは削除しません";
  if (entry.kind !== "file") return "ファイルではありません";
  return entry.name.startsWith(entry.id + ".") ? "拡張子が .webp .png .jpg ではありません" : "名前に付箋の ID がありません";
}

/** Lines naming entries with their reasons, at most `namedEntriesMax` of them. */
function namedLines(entries: readonly { name: string; reason: string }[]): string[] {
  const lines = entries.slice(0, namedEntriesMax).map((e) => `・${e.name}: ${e.reason}`);
  if (entries.length > namedEntriesMax) lines.push(`ほか ${entries.length - namedEntriesMax} 件`);
  return lines;
}

export function cleanupQuestion(total: number, before: number, offered: number, kept: readonly ThumbEntry[]): string {
  const lines = ["サムネイルキャッシュ", `合計: ${total} 件 (${formatByteSize(before)})`, `未使用 (孤立): ${offered} 件`];
  if (kept.length > 0) {
    lines.push(`削除しない孤立: ${kept.length} 件`);
    lines.push(...namedLines(kept.map((e) => ({ name: e.name, reason: keptReason(e) }))));
  }
  lines.push("", "孤立サムネを削除する?");
  return lines.join("\n");
}

export async function cleanThumbCache(): Promise<void> {
  try {
    const listed = await commands.list_thumb_entries();
    const listedAt = Date.now();
    const inUse = await idsInUse();
    const orphans = listed.filter((e) => !inUse.has(e.id));
    const offered = orphans.filter((e) => e.thumb);
    const kept = orphans.filter((e) => !e.thumb);
    const before = await commands.thumb_dir_size();
    const yes = await askYes(cleanupQuestion(listed.length, before, offered.length, kept), {
      title: "キャッシュ整理",
      kind: "info",
      okLabel: "削除",
      cancelLabel: "キャンセル",
    });
    if (!yes) return;
    if (offered.length === 0) {
      notify(kept.length === 0 ? "孤立サムネはありません" : "削除できる孤立サムネはありません");
      return;
    }
    const wait = listedAt + storeSettleMs - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    const nowInUse = await idsInUse();
    const left: { name: string; reason: string }[] = [];
    const removing: ThumbEntry[] = [];
    for (const entry of offered)
      if (nowInUse.has(entry.id)) left.push({ name: entry.name, reason: "付箋が使い始めました" });
      else removing.push(entry);
    const failures = new Map<string, unknown>();
    for (const { id } of removing) {
      try {
        await commands.delete_thumb(id);
      } catch (e) {
        console.warn("delete thumb failed", id, e);
        if (!failures.has(id)) failures.set(id, e);
      }
    }
    const after = await commands.thumb_dir_size();
    const remaining = new Set((await commands.list_thumb_entries()).map((e) => e.name));
    let removed = 0;
    for (const entry of removing)
      if (!remaining.has(entry.name)) removed++;
      else left.push({ name: entry.name, reason: failures.has(entry.id) ? failureReason(failures.get(entry.id)) : "削除できませんでした" });
    const lines = [`${removed} 件削除完了`, `${formatByteSize(before)} → ${formatByteSize(after)}`];
    if (left.length > 0) lines.push(`削除しなかったもの: ${left.length} 件`, ...namedLines(left));
    notify(lines.join("\n"), left.length > 0 ? "warning" : "info");
  } catch (e) {
    notify("失敗: " + failureText(e), "error");
  }
}
