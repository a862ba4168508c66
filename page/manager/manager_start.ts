// The manager's start and end. It listens to the notes that the controller adds, removes and
// changes before its first load, keeps what arrives meanwhile and applies it after the load, so
// a note added, removed or changed while it starts is never lost.
import { listen_event, on_file_drop, type FileDrop, type Unlisten } from "../platform";
import { send } from "../controller/shared/send";
import {
  EV,
  type IdPayload,
  type NoteContentSplicedPayload,
  type NoteContentUpdatedPayload,
  type NotePayload,
  type NotesContentUpdatedPayload,
} from "../controller/shared/events";
import { isNoteRecord } from "../controller/shared/note_types";
import { loadFolderList } from "./manager_store.svelte";
import { appendNote, applyNotePatch, applyToNotes, dropNote, holdsNote } from "../controller/shared/note_list.svelte";
import { takeNoteSplice } from "../controller/shared/tell";
import { loadFirstList } from "./first_list";
import { reloadNotes } from "./reload_notes";
import { runFirstLaunchWelcome } from "./welcome";

export interface ManagerHooks {
  openUrlForm(): void;
  /** A note left the list (the selection forgets it). */
  forget(id: string): void;
  fileDrop(drop: FileDrop): void;
}

export function addStoredNote(payload: NotePayload): void {
  const note = payload?.note;
  if (isNoteRecord(note) && !holdsNote(note.id)) appendNote(note);
}

export function removeStoredNote(payload: IdPayload, hooks: ManagerHooks): void {
  const id = payload?.id;
  if (typeof id !== "string") return;
  dropNote(id);
  hooks.forget(id);
}

/** Starts the manager; the returned stop removes every listener, also of a start still running. */
export function startManager(hooks: ManagerHooks): () => void {
  const removers: Unlisten[] = [];
  let stopped = false;

  async function keep(listener: Promise<Unlisten>): Promise<void> {
    const remove = await listener;
    if (stopped) remove();
    else removers.push(remove);
    if (stopped) throw new Error("manager closed");
  }

  async function run(): Promise<void> {
    // What changes the list waits until the first list is in, then applies in arrival order.
    let early: (() => void)[] | null = [];
    const later = (apply: () => void) => (early ? early.push(apply) : apply());
    // Asked for at once, before the list is read (the native side takes them in this order).
    await Promise.all([
      keep(listen_event(EV.openUrlForm, () => hooks.openUrlForm())),
      keep(listen_event<NotePayload>(EV.storeNoteAdded, (e) => later(() => addStoredNote(e.payload)))),
      keep(listen_event<IdPayload>(EV.storeNoteRemoved, (e) => later(() => removeStoredNote(e.payload, hooks)))),
      keep(
        listen_event<NoteContentUpdatedPayload>(EV.noteContentUpdated, (e) =>
          later(() => applyNotePatch(e.payload?.noteId, e.payload?.patch ?? {})),
        ),
      ),
      keep(
        listen_event<NoteContentSplicedPayload>(EV.noteContentSpliced, (e) =>
          later(() => void takeNoteSplice(e.payload?.noteId, e.payload?.splice)),
        ),
      ),
      keep(
        listen_event<NotesContentUpdatedPayload>(EV.notesContentUpdated, (e) =>
          later(() => applyToNotes(e.payload?.noteIds, e.payload?.patch ?? {})),
        ),
      ),
      keep(
        listen_event(EV.notesStoreChanged, () =>
          later(() => void reloadNotes().catch((err) => console.error("notes reload failed", err))),
        ),
      ),
    ]);
    // A request made while this window was being created waits in the controller until now.
    send("managerListening").catch(() => undefined);
    let filesChecked: Promise<void> = Promise.resolve();
    try {
      ({ filesChecked } = await loadFirstList());
    } finally {
      const waiting = early;
      early = null;
      for (const apply of waiting) apply();
    }
    filesChecked.catch((e) => console.error("media file checks failed", e));
    await loadFolderList();
    try {
      const welcome = await runFirstLaunchWelcome();
      if (stopped) welcome.cancel();
      else removers.push(() => welcome.cancel());
    } catch (e) {
      console.warn("first-launch check failed", e);
    }
    await keep(on_file_drop((drop) => hooks.fileDrop(drop)));
  }

  run().catch((e) => {
    if (!stopped) console.error("manager start stopped", e);
  });

  return () => {
    stopped = true;
    for (const remove of removers.splice(0)) {
      try {
        remove();
      } catch {
        // ignored
      }
    }
  };
}

/** Each dropped path, in order, becomes a media note in the controller. */
export async function announceDroppedFiles(paths: readonly string[]): Promise<void> {
  for (const path of paths) {
    try {
      await send("newMediaFromDrop", { path });
    } catch (e) {
      console.error("drop send failed", e);
    }
  }
}
