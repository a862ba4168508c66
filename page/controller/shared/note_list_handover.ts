// A starting manager takes the note list from the controller's memory instead of the store. The
// store's answer crosses the native bridge as one text that the program's main thread writes,
// converts and copies whole (10,000 notes: 0.4 s on a quiet machine, about 1 s under load); a
// copy between two pages of the one web process takes about a tenth of that. The controller's
// list is also the newer one: the store gets its changes on the save timer.
//
// Only pages of the program's own origin reach the channel (local files are served sandboxed,
// with an origin of their own), and they all hold the bridge anyway.
//
// The list crosses in parts: each message's copy is written into a buffer that grows as it is
// written, and the web process takes every new page of it from the system (10,000 notes in one
// message: 140-250 ms from the controller's copy to the manager's, in parts of 1,000: 80-120 ms).
import type { NoteRecord } from "./note_types";

export const noteListChannel = "pn-note-list";

/** Notes per message of an answer. */
export const notesPerPart = 1000;

type Message =
  | { kind: "request"; nonce: string }
  // A part of the list: its notes from `at` on, of `total`; null: the list cannot be had.
  | { kind: "answer"; nonce: string; notes: unknown[] | null; at: number; total: number }
  | { kind: "ready" };

function newNonce(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** The controller's side: answers each request with the list of the moment. Returns a stop. */
export function answerNoteListRequests(currentList: () => readonly NoteRecord[]): () => void {
  if (typeof BroadcastChannel !== "function") return () => undefined;
  const channel = new BroadcastChannel(noteListChannel);
  channel.onmessage = (e: MessageEvent<Message>) => {
    const m = e.data;
    if (m?.kind !== "request" || typeof m.nonce !== "string") return;
    // The list of this moment, all its parts sent in this turn.
    const list = currentList();
    const total = list.length;
    try {
      let at = 0;
      do {
        const notes = list.slice(at, at + notesPerPart);
        channel.postMessage({ kind: "answer", nonce: m.nonce, notes, at, total } satisfies Message);
        at += notesPerPart;
      } while (at < total);
    } catch (err) {
      // A value that cannot be copied: the manager reads the store instead.
      console.warn("note list handover failed", err);
      channel.postMessage({ kind: "answer", nonce: m.nonce, notes: null, at: 0, total } satisfies Message);
    }
  };
  // A manager that asked before this page listened asks again.
  channel.postMessage({ kind: "ready" });
  return () => channel.close();
}

/**
 * The manager's side: the controller's note list, or null when it cannot be had (no channel, a
 * list that could not be copied, or no answer within `waitMs`; the caller then reads the store).
 */
export function requestNoteList(waitMs: number): Promise<unknown[] | null> {
  if (typeof BroadcastChannel !== "function") return Promise.resolve(null);
  return new Promise((resolve) => {
    const channel = new BroadcastChannel(noteListChannel);
    const nonce = newNonce();
    const finish = (notes: unknown[] | null) => {
      clearTimeout(timer);
      channel.close();
      resolve(notes);
    };
    const timer = setTimeout(() => finish(null), waitMs);
    let notes: unknown[] = [];
    channel.onmessage = (e: MessageEvent<Message>) => {
      const m = e.data;
      if (m?.kind === "ready") channel.postMessage({ kind: "request", nonce });
      if (m?.kind !== "answer" || m.nonce !== nonce) return;
      // The parts come in the order they were sent; anything else is no list.
      if (!Array.isArray(m.notes) || m.at !== notes.length) return finish(null);
      notes = notes.length === 0 ? m.notes : notes.concat(m.notes);
      if (notes.length >= m.total) finish(notes);
    };
    channel.postMessage({ kind: "request", nonce });
  });
}
