// An import from the manager, taken whole or not at all. The new list stands only once the store
// has taken it; until then no note, window or thumbnail of the old list is touched, and a refusal
// leaves everything as it was. Then the windows follow: the old notes' windows go (with the
// thumbnails of the ids that did not come back), the new notes' windows open.
import { type ImportMode, type ImportNotesPayload } from "./shared/events";
import { isNoteRecord, type NoteRecord } from "./shared/note_types";
import { putNotesThroughStore } from "./note_store.svelte";
import { send } from "./shared/send";
import { toManagerFailed } from "./note_edits";
import { letNoteGo } from "./delete_note";
import { openNoteWindow } from "./note_windows";

/**
 * The list an import makes of `list`: a merge appends the records whose ids are new, a replace is
 * the notes of `keep` that no record replaces, then the records; an id that comes twice is taken
 * the first time.
 */
export function importedList(
  mode: ImportMode,
  list: readonly NoteRecord[],
  records: readonly NoteRecord[],
  keep: readonly string[] = [],
): NoteRecord[] {
  const seen = new Set(mode === "merge" ? list.map((n) => n.id) : []);
  const taken: NoteRecord[] = [];
  for (const record of records) {
    if (seen.has(record.id)) continue;
    seen.add(record.id);
    taken.push(record);
  }
  if (mode === "merge") return [...list, ...taken];
  const kept = new Set(keep);
  return [...list.filter((n) => kept.has(n.id) && !seen.has(n.id)), ...taken];
}

function failureText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export async function onMgrImportNotes(p: ImportNotesPayload): Promise<void> {
  const requestId = p?.requestId;
  if (typeof requestId !== "string") return;
  const mode = p.mode;
  const records = Array.isArray(p.notes) ? p.notes : null;
  const keep = p.keep === undefined ? [] : p.keep;
  if (
    (mode !== "merge" && mode !== "replace") ||
    !records ||
    !records.every(isNoteRecord) ||
    !Array.isArray(keep) ||
    !keep.every((id) => typeof id === "string")
  ) {
    await send("importSettled", { requestId, error: "読み取れない取り込み要求です" }).catch(toManagerFailed);
    return;
  }
  let before: NoteRecord[];
  let after: NoteRecord[];
  try {
    ({ before, after } = await putNotesThroughStore((list) => importedList(mode, list, records, keep)));
  } catch (e) {
    await send("importSettled", { requestId, error: "保存できません: " + failureText(e) }).catch(toManagerFailed);
    return;
  }
  const had = new Set(before.map((n) => n.id));
  const old = new Set(before);
  const stayed = new Set(after.filter((n) => old.has(n)).map((n) => n.id));
  const removed = mode === "replace" ? before.map((n) => n.id).filter((id) => !stayed.has(id)) : [];
  const added = after.filter((n) => (mode === "replace" ? !stayed.has(n.id) : !had.has(n.id)));
  // Each old window is let go first: a note that comes back under its id gets a window of its
  // own once the old one is gone, and keeps its thumbnails.
  for (const id of removed)
    letNoteGo(id, { notifyManager: false }).catch((e) => console.error("removing an old note failed", id, e));
  await send("importSettled", { requestId, added: added.map((n) => n.id), removed }).catch(toManagerFailed);
  await Promise.all(added.filter((n) => n.hidden !== true).map((n) => openNoteWindow(n)));
}
