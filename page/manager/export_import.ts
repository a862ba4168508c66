// Export of every note to one JSON file, and import of such a file: merged into the notes, or in
// their place. The manager hands the file's notes to the controller in one request; the
// controller takes them whole or not at all (it deletes, adds, saves and opens the windows only
// once the store has taken the new list), and the manager's list follows its answer.
import {
  commands,
  listen_event,
  open_file_dialog,
  read_text_from_file,
  save_file_dialog,
  thumbnail_directory,
  write_text_to_file,
} from "../platform";
import { send } from "../controller/shared/send";
import { EV, type ImportMode, type ImportSettledPayload } from "../controller/shared/events";
import { controllerLabel, type NoteRecord } from "../controller/shared/note_types";
import { forEachAtMost, mediaChecksAtOnce } from "../store/note_file";
import { noteList, holdsNote } from "../controller/shared/note_list.svelte";
import { exportFileName, exportFileText } from "./export_file";
import { extractImportNotes } from "./import_file";
import { soundImportNote } from "./import_normalise";
import { askYes, failureText, notify } from "./notice";

export type { ImportMode };

export interface ImportResult {
  /** Notes taken from the file (that the store holds now). */
  added: number;
  /** Notes that were in the list before a replace (0 for a merge). */
  replaced: number;
  /** Records that the file offered but that could not be made sound. */
  excluded: number;
}

const jsonFilter = [{ name: "JSON", extensions: ["json"] }];
/** The dialogs' titles: what each picks. */
export const exportDialogTitle = "エクスポート先を選択";
export const importDialogTitle = "インポートするファイルを選択";

/** True when written, false when the save dialog was cancelled; rejects with the failure. */
export async function exportNotes(): Promise<boolean> {
  const now = new Date();
  const path = await save_file_dialog({ title: exportDialogTitle, defaultPath: exportFileName(now), filters: jsonFilter });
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

let lastRequest = 0;

/**
 * Hands the notes to the controller and waits for its answer: the ids it added and those a
 * replace removed. Rejects, nothing changed, when the request cannot be sent or the store
 * refused the new list.
 */
async function importThroughController(mode: ImportMode, notes: NoteRecord[]): Promise<{ added: string[]; removed: string[] }> {
  const requestId = `${Date.now().toString(36)}-${++lastRequest}`;
  let settle!: (answer: ImportSettledPayload) => void;
  const answered = new Promise<ImportSettledPayload>((resolve) => (settle = resolve));
  const stop = await listen_event<ImportSettledPayload>(EV.importSettled, (e) => {
    if (e.payload?.requestId === requestId) settle(e.payload);
  });
  try {
    try {
      await send("mgrImportNotes", { requestId, mode, notes });
    } catch (e) {
      throw new Error("付箋を渡せません: " + failureText(e));
    }
    const answer = await answered;
    if ("error" in answer) throw new Error(answer.error);
    return { added: answer.added ?? [], removed: answer.removed ?? [] };
  } finally {
    stop();
  }
}

/**
 * Reads a file chosen in the open dialog and takes its notes: "merge" adds those whose ids are
 * new, "replace" puts them in place of every note. Null when the dialog was cancelled; rejects,
 * having changed nothing, when the file cannot be read, is no JSON, holds no note list, (replace)
 * holds no note that can be taken, or the store does not take the new list. `onRemoved` hears
 * each note that a replace deleted.
 */
export async function importNotes(mode: ImportMode, onRemoved: (id: string) => void = () => undefined): Promise<ImportResult | null> {
  const path = pickedPath(await open_file_dialog({ title: importDialogTitle, multiple: false, filters: jsonFilter }));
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

  // An id twice in the file, or (merge) one the list holds, is taken once or not at all.
  const offered: NoteRecord[] = [];
  const offeredIds = new Set<string>();
  for (const note of notes) {
    if (offeredIds.has(note.id) || (mode === "merge" && holdsNote(note.id))) continue;
    offeredIds.add(note.id);
    offered.push(note);
  }
  if (offered.length === 0) return { added: 0, replaced: 0, excluded };
  await testMediaFiles(offered);

  const { added, removed } = await importThroughController(mode, offered);
  const gone = new Set(removed);
  const addedIds = new Set(added);
  const adding = offered.filter((n) => addedIds.has(n.id));
  // The list takes the outcome at once: one new list, not one per note.
  noteList.list = [...noteList.list.filter((n) => !gone.has(n.id) && !addedIds.has(n.id)), ...adding];
  for (const id of removed) onRemoved(id);
  return { added: adding.length, replaced: removed.length, excluded };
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
