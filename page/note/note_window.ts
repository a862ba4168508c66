// The life of a note window's page: it gets its record from the controller, keeps the window and
// the record in step (geometry in logical pixels), turns every close request into the deletion of
// the note, passes dropped files on, and finally shows the window.
import {
  commands,
  current_window,
  listen_event,
  on_exit_requested,
  on_file_drop,
  on_window_close_request,
  on_window_moved,
  on_window_resized,
  set_window_position,
  set_window_size,
  show_window,
  window_scale_factor,
  type PhysicalPosition,
  type PhysicalSize,
  type Unlisten,
} from "../platform";
import { send } from "../controller/shared/send";
import { EV, type ApplyClickThroughPayload, type ApplyGeometryPayload, type ApplyZOrderPayload, type NoteContentUpdatedPayload, type NotesContentUpdatedPayload, type TransparentChangedPayload } from "../controller/shared/events";
import { applyNotePatch, noteList } from "../controller/shared/note_list.svelte";
import { controllerLabel, isNoteRecord, type NoteRecord, type Patch } from "../controller/shared/note_types";
import { fadeSettled } from "./window_fade.svelte";
import { countKeyPresses, flushForExit, trackSend } from "./exit_flush";
import { takeNoteRecords } from "../controller/shared/note_record_channel";

/** An image note's height is corrected this long after the last resize. */
export const aspectLockDelayMs = 180;
/** Heights this close to the picture's proportion are left as the user made them. */
export const aspectLockTolerancePx = 2;
/**
 * A locked size the window did not take is asked for again, this many tries in all: a window
 * manager drops a request while the user still holds the edge.
 */
export const aspectLockTries = 3;
/** A hidden web view never runs an animation frame, so showing waits for one at most this long. */
export const showFallbackMs = 50;

export interface NoteWindowHooks {
  setDimmed(on: boolean): void;
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function ignore(): void {
  // A broadcast is fire and forget: the window's own state stands, and no caller waits for it.
}

/** Resolves on the next animation frame or after `ms`, whichever comes first. */
function nextFrameOrTimeout(ms: number): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, ms);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(finish);
  });
}

class Stopped extends Error {}

/** Starts the page of the window of `noteId`; the answer stops it (listeners, timer). */
export function startNoteWindow(noteId: string, hooks: NoteWindowHooks): () => void {
  const win = current_window();
  const unlisteners: Unlisten[] = [];
  // Stacking and click-through requests under way; the window is shown only once they took effect.
  const windowStateRequests = new Set<Promise<unknown>>();
  let stopped = false;
  // The size this window set itself and will hear back: that report is not sent on again. A report
  // of another size (the user still dragging an edge) is the user's and counts.
  let ownSize: { w: number; h: number } | null = null;
  let aspectTimer: ReturnType<typeof setTimeout> | null = null;

  const record = (): NoteRecord | undefined => noteList.list.find((n) => n.id === noteId);
  const stopCountingKeys = countKeyPresses();

  async function scale(): Promise<number> {
    try {
      const f = await window_scale_factor(win);
      return isNumber(f) && f > 0 ? f : 1;
    } catch {
      return 1;
    }
  }

  function trackWindowState(request: Promise<unknown>): void {
    windowStateRequests.add(request);
    void request.finally(() => windowStateRequests.delete(request));
  }

  // Only the controller answers, with the record over the note's own channel: sent to every
  // window, each note's request would reach every other note's page too, work that grows with the
  // square of the notes. Asked once: a controller that starts listening after this (its web
  // process was replaced) sends the record by itself.
  function askForRecord(): Promise<void> {
    return send("hydrateRequest", { noteId });
  }

  // Resolves once the record is in this window's list.
  let recordCame!: () => void;
  const recordIn = new Promise<void>((resolve) => (recordCame = resolve));

  // Changes told before the record came, in their order: the record may have been read before
  // them, so they are made once it is in (a patch sets fields: one it already holds changes nothing).
  let earlyPatches: Patch[] | null = [];

  function onRecord(payload: unknown): void {
    if (!isNoteRecord(payload) || payload.id !== noteId) return;
    noteList.list = [...noteList.list.filter((n) => n.id !== noteId), payload];
    const early = earlyPatches ?? [];
    earlyPatches = null;
    for (const patch of early) applyNotePatch(noteId, patch);
    recordCame();
  }

  function onApplyZOrder(p: ApplyZOrderPayload | null): void {
    if (p?.noteId !== noteId) return;
    trackWindowState(commands.set_window_z_order(p.order).catch((e) => console.warn("apply-z-order failed", e)));
  }

  function onApplyClickThrough(p: ApplyClickThroughPayload | null): void {
    if (p?.noteId !== noteId) return;
    trackWindowState(
      commands.set_ignore_cursor_events(p.on).catch((e) => console.warn("apply-click-through failed", e)),
    );
  }

  function onContentUpdated(p: NoteContentUpdatedPayload | null): void {
    if (p?.noteId !== noteId) return;
    if (earlyPatches) earlyPatches.push(p.patch);
    else applyNotePatch(noteId, p.patch);
  }

  async function onApplyGeometry(p: ApplyGeometryPayload | null): Promise<void> {
    if (p?.noteId !== noteId) return;
    try {
      if (isNumber(p.x) && isNumber(p.y)) await set_window_position(win, p.x, p.y);
      if (isNumber(p.w) && isNumber(p.h)) {
        // The sender has recorded the size already: its resize event is not reported back.
        ownSize = { w: p.w, h: p.h };
        await set_window_size(win, p.w, p.h);
      }
    } catch (e) {
      console.warn("apply-geometry failed", e);
      ownSize = null;
    }
  }

  // Kept for the controller, and waited for when the program ends.
  function sendGeometry(geometry: { x: number; y: number } | { w: number; h: number }): void {
    trackSend(send("noteGeometry", { noteId, ...geometry }).catch(ignore));
  }

  async function onMoved(pos: PhysicalPosition): Promise<void> {
    const f = await scale();
    sendGeometry({ x: pos.x / f, y: pos.y / f });
  }

  async function onResized(size: PhysicalSize): Promise<void> {
    const f = await scale();
    const w = size.width / f;
    const h = size.height / f;
    const own = ownSize;
    ownSize = null;
    if (own && Math.abs(own.w - w) <= 1 && Math.abs(own.h - h) <= 1) return;
    sendGeometry({ w, h });
    const note = record();
    if (note?.kind === "image" && isNumber(note.aspectRatio) && note.aspectRatio > 0) {
      if (aspectTimer !== null) clearTimeout(aspectTimer);
      aspectTimer = setTimeout(() => void lockAspect(w, h), aspectLockDelayMs);
    }
  }

  // Only a size the window took is recorded: one it did not take leaves the record at the size it
  // shows (reported by onResized when it changed at all).
  async function lockAspect(w: number, h: number, tries = aspectLockTries): Promise<void> {
    aspectTimer = null;
    const ratio = record()?.aspectRatio;
    if (!isNumber(ratio) || ratio <= 0) return;
    const target = Math.max(1, Math.round(w / ratio));
    if (Math.abs(target - h) <= aspectLockTolerancePx) return;
    const wanted = { w, h: target };
    ownSize = wanted;
    let taken: { width: number; height: number };
    try {
      taken = await set_window_size(win, w, target);
    } catch (e) {
      console.warn("aspect-lock setSize failed", e);
      if (ownSize === wanted) ownSize = null;
      return;
    }
    if (Math.abs(taken.width - w) <= 1 && Math.abs(taken.height - target) <= 1) {
      sendGeometry(wanted);
      return;
    }
    if (ownSize === wanted) ownSize = null;
    // A later resize has a lock of its own coming.
    if (stopped || aspectTimer !== null || tries <= 1) return;
    await lockAspect(taken.width, taken.height, tries - 1);
  }

  function onCloseRequest(): void {
    // Never held back: the window goes, and the controller deletes the note.
    send("noteClosed", { noteId }).catch(ignore);
  }

  async function onDrop(paths: string[] | undefined): Promise<void> {
    for (const path of paths ?? []) {
      try {
        await send("newMediaFromDrop", { path });
      } catch {
        // the next file still goes
      }
    }
  }

  async function keep(listener: Promise<Unlisten>): Promise<void> {
    const unlisten = await listener;
    if (stopped) {
      try {
        unlisten();
      } catch {
        // no bridge any more: no event reaches the handler anyway
      }
      throw new Stopped();
    }
    unlisteners.push(unlisten);
  }

  async function start(): Promise<void> {
    try {
      // Listening before asking: the answer, the dimming and the window's own stacking and
      // click-through that the controller sends with it, and any change made to the note while the
      // answer is on its way, must not be missed. Each group is asked for at once: one round
      // trip, not one per listener.
      unlisteners.push(takeNoteRecords(noteId, onRecord));
      await Promise.all([
        keep(
          listen_event<TransparentChangedPayload>(EV.transparentChanged, (e) => hooks.setDimmed(e.payload?.on === true)),
        ),
        keep(listen_event<ApplyZOrderPayload>(EV.applyZOrder, (e) => onApplyZOrder(e.payload))),
        keep(listen_event<ApplyClickThroughPayload>(EV.applyClickThrough, (e) => onApplyClickThrough(e.payload))),
        keep(listen_event<NoteContentUpdatedPayload>(EV.noteContentUpdated, (e) => onContentUpdated(e.payload))),
        keep(
          listen_event<NotesContentUpdatedPayload>(EV.notesContentUpdated, (e) => {
            const ids = e.payload?.noteIds;
            if (Array.isArray(ids) && ids.includes(noteId)) onContentUpdated({ noteId, patch: e.payload.patch });
          }),
        ),
        keep(on_exit_requested(flushForExit)),
      ]);
      await askForRecord();
      if (stopped) throw new Stopped();
      await Promise.all([
        keep(listen_event<ApplyGeometryPayload>(EV.applyGeometry, (e) => void onApplyGeometry(e.payload))),
        keep(on_window_moved((p) => trackSend(onMoved(p)))),
        keep(on_window_resized((s) => trackSend(onResized(s)))),
        keep(on_window_close_request(onCloseRequest)),
        keep(on_file_drop((drop) => void (drop?.kind === "drop" && onDrop(drop.paths)))),
      ]);
    } catch (e) {
      // The window stays hidden.
      if (!(e instanceof Stopped)) console.warn("note window start failed", e);
      return;
    }
    await nextFrameOrTimeout(showFallbackMs);
    // The note shows faded from its first frame.
    await Promise.allSettled([...windowStateRequests, fadeSettled()]);
    if (stopped) return;
    try {
      await show_window(win);
    } catch (e) {
      console.warn("show window failed", e);
    }
    // Told once the record is on screen (the frame after it came): the controller holds the other
    // windows (and those of big notes) back until the first show.
    await recordIn;
    await nextFrameOrTimeout(showFallbackMs);
    if (!stopped) send("noteShown", { noteId }).catch(ignore);
  }

  void start();

  return () => {
    stopped = true;
    stopCountingKeys();
    if (aspectTimer !== null) clearTimeout(aspectTimer);
    aspectTimer = null;
    for (const unlisten of unlisteners.splice(0)) {
      try {
        unlisten();
      } catch {
        // no bridge any more: no event reaches the handler anyway
      }
    }
  };
}
