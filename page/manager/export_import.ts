// Export of every note to one JSON file, and import of such a file: merged into the notes, or in
// their place. The manager changes its own list and tells the controller through events; the
// controller deletes, adds, saves and opens the windows.
import {
  commands,
  emit_to_all,
  open_file_dialog,
  read_text_from_file,
  save_file_dialog,
  thumbnail_directory,
  write_text_to_file,
} from "../platform";
import { EV } from "../controller/shared/events";
import type { NoteRecord } from "../controller/shared/note_types";
import { forEachAtMost, mediaChecksAtOnce, noteList } from "../controller/shared/note_store.svelte";
import { holdsNote } from "../controller/shared/note_ops";
import { exportFileName, exportFileText } from "./export_file";
import { extractImportNotes } from "./import_file";
import { soundImportNote } from "./import_normalise";
import { askYes, failureText, notify } from "./notice";

export type ImportMode = "merge" | "replace";

export interface ImportResult {
  /** Notes taken from the file. */
  added: number;
  /** Notes that were in the list before a replace (0 for a merge). */
  replaced: number;
  /** Records that the file offered but that could not be made sound. */
  excluded: number;
}

const jsonFilter = [{ name: "JSON", extensions: ["json"] }];

function ignore(): void {
  // The sends are not awaited: the controller carries each out as it arrives.
}

/** True when written, false when the save dialog was cancelled; rejects with the failure. */
export async function exportNotes(): Promise<boolean> {
  const now = new Date();
  const path = await save_file_dialog({ defaultPath: exportFileName(now), filters: jsonFilter });
  if (!path) return false;
  await write_text_to_file(path, exportFileText(noteList.list, now.getTime()));
  return true;
}

function pickedPath(answer: unknown): string | null {
  if (typeof answer === "string") return answer || null;
  if (Array.isArray(answer)) return pickedPath(answer[0]);
  if (typeof answer === "object" && answer !== null) return pickedPath((answer as { path?: unknown }).path);
  return null;
}

async function thumbDirOrNone(): Promise<string | null> {
  try {
    return await thumbnail_directory();
  } catch {
    return null; // then no thumbnail path of the file is kept
  }
}

/** Whether each media note's file is there now: the file's own word on it is not taken. */
async function testMediaFiles(notes: NoteRecord[]): Promise<void> {
  const media = notes.filter((n) => n.kind === "image" || n.kind === "video");
  await forEachAtMost(mediaChecksAtOnce, media, async (note) => {
    try {
      note.missing = !(await commands.path_exists(note.mediaPath as string));
    } catch {
      note.missing = true;
    }
  });
}

function excludedText(excluded: number): string {
  return excluded > 0 ? ` / 除外 ${excluded} 件` : "";
}

/**
 * Reads a file chosen in the open dialog and takes its notes: "merge" adds those whose ids are
 * new, "replace" deletes every note first. Null when the dialog was cancelled; rejects, having
 * changed nothing, when the file cannot be read, is no JSON, holds no note list, or (replace)
 * holds no note that can be taken. `onRemoved` hears each note that a replace deleted.
 */
export async function importNotes(mode: ImportMode, onRemoved: (id: string) => void = () => undefined): Promise<ImportResult | null> {
  const path = pickedPath(await open_file_dialog({ multiple: false, filters: jsonFilter }));
  if (!path) return null;
  const text = await read_text_from_file(path);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("JSON 解析失敗");
  }
  const taken = extractImportNotes(value);
  if (taken === null) throw new Error("スキーマ不一致");
  const thumbDir = await thumbDirOrNone();
  const notes = taken.map((n) => soundImportNote(n, thumbDir)).filter((n): n is NoteRecord => n !== null);
  const excluded = taken.length - notes.length;
  // Deleting every note to put none in their place is not what a replace asks for.
  if (mode === "replace" && notes.length === 0) throw new Error("取り込める付箋がありません" + excludedText(excluded));
  await testMediaFiles(notes);

  let replaced = 0;
  if (mode === "replace") {
    const current = noteList.list;
    for (const note of current) emit_to_all(EV.mgrRemoveNote, { id: note.id }).catch(ignore);
    noteList.list = [];
    replaced = current.length;
    for (const note of current) onRemoved(note.id);
  }
  // The list takes the new notes at once: one new list, not one per note.
  const adding: NoteRecord[] = [];
  const addedIds = new Set<string>();
  for (const note of notes) {
    if (addedIds.has(note.id) || holdsNote(note.id)) continue;
    addedIds.add(note.id);
    adding.push(note);
    emit_to_all(EV.mgrAddNote, { note }).catch(ignore);
  }
  if (adding.length > 0) noteList.list = [...noteList.list, ...adding];
  return { added: adding.length, replaced, excluded };
}

/** The footer's "エクスポート". */
export async function runExport(): Promise<void> {
  try {
    if (await exportNotes()) notify("エクスポート完了");
  } catch (e) {
    notify("エクスポート失敗: " + failureText(e), "error");
  }
}

export const replaceQuestion = "既存の付箋を全て削除してインポートします。元に戻せません。";

/** The import menu's "追加マージ" and "置換" (a replace asks first). */
export async function runImport(mode: ImportMode, onRemoved?: (id: string) => void): Promise<void> {
  if (mode === "replace" && !(await askYes(replaceQuestion, { title: "Pinora", kind: "warning" }))) return;
  try {
    const result = await importNotes(mode, onRemoved);
    if (result) notify(`追加 ${result.added} 件 / 置換 ${result.replaced} 件${excludedText(result.excluded)}`);
  } catch (e) {
    notify("インポート失敗: " + failureText(e), "error");
  }
}
