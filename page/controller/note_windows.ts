// The controller's note windows: opening one with its options, and letting the old
// window of a removed note go before a note re-added under the same id gets its own.
import {
  commands,
  create_web_window,
  destroy_window,
  type WebWindowOptions,
  type WindowHandle,
} from "../platform";
import { collapsedHeight, noteWindowLabel, noteWindowMinSize, type NoteRecord } from "./shared/note_types";
import { modeState, repinPinnedNotes } from "./mode";
import { noteList } from "./shared/note_list.svelte";

export function noteWindowUrl(noteId: string): string {
  return "/?noteId=" + encodeURIComponent(noteId);
}

/** The options of a new window for `note`, with the global order of this moment. */
export function noteWindowOptions(note: NoteRecord): WebWindowOptions {
  return {
    url: noteWindowUrl(note.id),
    x: note.x,
    y: note.y,
    width: note.w,
    height: note.collapsed === true ? collapsedHeight : note.h,
    decorations: false,
    transparent: true,
    shadow: true,
    resizable: true,
    minWidth: noteWindowMinSize.w,
    minHeight: noteWindowMinSize.h,
    skipTaskbar: true,
    alwaysOnTop: note.alwaysOnTop === true || modeState.zOrder === "top",
    dragDropEnabled: true,
    focus: false,
    visible: false,
    backgroundColor: [0, 0, 0, 0],
    title: "Pinora",
  };
}

/** Window creations asked for and not yet settled, by note id. */
const creating = new Map<string, Promise<unknown>>();
/** Note ids whose old window is being let go (its record was removed). */
const retiring = new Map<string, Promise<void>>();
/** Note ids asked to get a window while their old window was still going. */
const wanted = new Set<string>();

export function isRetiring(noteId: string): boolean {
  return retiring.has(noteId);
}

/**
 * Once a new window exists: the global order (under "bottom", with the pinned notes on top again)
 * and click-through, applied to all note windows.
 */
async function applyGlobalModeToAll(): Promise<void> {
  const order = modeState.zOrder;
  if (order !== "normal") {
    await commands.set_z_order_all_notes(order);
    if (order === "bottom") await repinPinnedNotes();
  }
  if (modeState.transparent) await commands.set_ignore_cursor_all_notes(true);
}

/**
 * The note's window: the existing one, or a new one asked for (returned before it exists).
 * While the old window of a removed note of that id is still going, the new one is made once it
 * is gone.
 */
export async function openNoteWindow(note: NoteRecord): Promise<WindowHandle> {
  const label = noteWindowLabel(note.id);
  if (retiring.has(note.id)) {
    wanted.add(note.id);
    return { label };
  }
  // Asked for without a look first: the native side refuses a label that has a window already.
  const options = noteWindowOptions(note);
  const creation = create_web_window(label, options).then(
    () => {
      // On failure the window keeps the default order until the next global switch.
      applyGlobalModeToAll().catch(() => undefined);
    },
    (e) => {
      if (!String(e).includes("already exists")) console.error("note window create error", label, e);
    },
  );
  creating.set(note.id, creation);
  creation.finally(() => {
    if (creating.get(note.id) === creation) creating.delete(note.id);
  });
  return { label };
}

/** What a note's page has to lay out before its window shows: its text. */
function amountToShow(note: NoteRecord): number {
  return typeof note.contentHTML === "string" ? note.contentHTML.length : 0;
}

/**
 * A note with more text than this keeps the one web process (and the native side, which carries
 * the text) busy for long while its record goes to its page: its window is asked for only once the
 * lighter notes show theirs.
 */
export const bigNoteChars = 256 * 1024;
/** The longest the windows asked for wait for those that are to show before them. */
export const shownWaitMs = 3000;

/** Those waiting until the window of a note shows its record, by note id. */
const shownWaiters = new Map<string, Set<() => void>>();

/** The note's window shows its record. */
export function noteShown(noteId: string): void {
  for (const done of shownWaiters.get(noteId) ?? []) done();
}

/** Resolves once the windows of all these notes show their records, or after `ms`. */
function windowsShown(noteIds: readonly string[], ms: number): Promise<void> {
  const waits: Promise<void>[] = [];
  const removers: (() => void)[] = [];
  for (const id of new Set(noteIds)) {
    let done!: () => void;
    waits.push(new Promise<void>((r) => (done = r)));
    const waiters = shownWaiters.get(id) ?? new Set();
    shownWaiters.set(id, waiters);
    waiters.add(done);
    removers.push(() => {
      waiters.delete(done);
      if (waiters.size === 0 && shownWaiters.get(id) === waiters) shownWaiters.delete(id);
    });
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((r) => (timer = setTimeout(r, ms)));
  return Promise.race([Promise.all(waits).then(() => undefined), late]).finally(() => {
    clearTimeout(timer);
    for (const remove of removers) remove();
  });
}

/** The windows asked for first, alone (as many as the native side loads pages at once). */
export const windowsAtOnce = 4;

/**
 * Asks for the windows of `notes` in their order: the first `windowsAtOnce`, then, once they show,
 * all the others. The native side makes each window on the main thread that also serves the pages
 * and their calls: a hundred asked for at once held the first window back until all were made.
 */
async function openInTurn(notes: readonly NoteRecord[]): Promise<void> {
  const first = notes.slice(0, windowsAtOnce);
  const shown = notes.length > first.length ? windowsShown(first.map((n) => n.id), shownWaitMs) : null;
  await Promise.all(first.map((note) => openNoteWindow(note)));
  if (!shown) return;
  await shown;
  await Promise.all(notes.slice(first.length).map((note) => openNoteWindow(note)));
}

/**
 * Asks for the windows of these notes, those with the least to show first: the native side loads
 * their pages in that order, a few at a time, so the notes that are ready soonest show first.
 * The windows of big notes are asked for once the others show (or after `shownWaitMs`): a big
 * note never holds back the small ones.
 */
export async function openNoteWindows(notes: readonly NoteRecord[]): Promise<void> {
  const order = [...notes].sort((a, b) => amountToShow(a) - amountToShow(b));
  const light = order.filter((n) => amountToShow(n) <= bigNoteChars);
  const big = order.filter((n) => amountToShow(n) > bigNoteChars);
  const lightShown = big.length > 0 ? windowsShown(light.map((n) => n.id), shownWaitMs) : Promise.resolve();
  await openInTurn(light);
  if (big.length === 0) return;
  await lightShown;
  await openInTurn(big);
}

/**
 * Lets the window of a removed note go: waits for a creation in flight, then asks it to close
 * with `close_note_window`, which answers once the window is gone. Until then a close
 * announcement ("pn:note-closed") of that id comes from the old window, not for any record the
 * list holds now; and a note of that id re-added meanwhile gets its window once it is gone.
 */
export function retireNoteWindow(noteId: string): Promise<void> {
  wanted.delete(noteId);
  const before = retiring.get(noteId) ?? Promise.resolve();
  const run = before.then(async () => {
    const pending = creating.get(noteId);
    if (pending) await pending.catch(() => undefined); // reported where it was made
    try {
      await commands.close_note_window(noteId);
    } catch {
      // not asked (the program is ending): the window goes without its page
      await destroy_window({ label: noteWindowLabel(noteId) }).catch(() => undefined);
    }
  });
  retiring.set(noteId, run);
  return run.finally(() => {
    if (retiring.get(noteId) !== run) return;
    retiring.delete(noteId);
    if (!wanted.delete(noteId)) return;
    const note = noteList.list.find((n) => n.id === noteId);
    if (note) void openNoteWindow(note);
  });
}
