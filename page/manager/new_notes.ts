// New notes made from the manager: text, a media file, a web-video address. Each is added to the
// manager's list and announced; the controller stores it and opens its window.
import { show_message_dialog } from "../platform";
import { mediaNoteSize, type NoteRecord } from "../controller/shared/note_types";
import { newNoteId } from "../controller/shared/note_list.svelte";
import { addNote } from "./manager_edits";
import { makeTextNote, randomCenter } from "../controller/shared/placement";
import { pickMediaFile } from "../media/pick_media_file";
import { createMediaNote } from "../media/create_media_note";
import { parseYoutubeVideoId } from "../media/youtube";

export const unrecognisedUrlMessage = "対応URLとして認識できません (現在 YouTube のみ対応)";

export async function addTextNote(): Promise<void> {
  await addNote(makeTextNote());
}

export async function addFileNote(): Promise<void> {
  const path = await pickMediaFile();
  if (!path) return;
  let note: NoteRecord | null;
  try {
    note = await createMediaNote(path, newNoteId(), randomCenter(mediaNoteSize.w, mediaNoteSize.h));
  } catch (e) {
    console.error("media note failed", e);
    return;
  }
  if (note) await addNote(note);
}

/** The record of a web-video note for a typed address, or null when it is no known address. */
export function webVideoNote(typed: string, now: number = Date.now()): NoteRecord | null {
  const url = typed.trim();
  const videoId = parseYoutubeVideoId(url);
  if (!videoId) return null;
  const { x, y } = randomCenter(mediaNoteSize.w, mediaNoteSize.h);
  return {
    id: newNoteId(now),
    kind: "embed",
    x,
    y,
    w: mediaNoteSize.w,
    h: mediaNoteSize.h,
    z: 1,
    url,
    embedKind: "youtube",
    videoId,
    aspectRatio: 16 / 9,
    createdAt: now,
    updatedAt: now,
  };
}

/**
 * The URL row's submit: true when a note was made (the row closes). An empty text does nothing;
 * an address of no known service shows the message, and the row stays as it is.
 */
export function submitUrl(typed: string): boolean {
  if (typed.trim() === "") return false;
  const note = webVideoNote(typed);
  if (!note) {
    show_message_dialog(unrecognisedUrlMessage, { title: "Pinora", kind: "warning" }).catch(() => undefined);
    return false;
  }
  void addNote(note);
  return true;
}
