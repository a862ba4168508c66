// A note's record goes from the controller to its window's page over a channel between the two
// pages, not as an event through the native side. There the record was written as JSON, copied
// to the program's main thread, read and written again, and read by the note's page as a script:
// a 5 MiB note took about 1.1 s on the way on two loaded cores, over the channel 0.14 s.
//
// Only pages of the program's own origin reach the channel (local files are served sandboxed,
// with an origin of their own), and they all hold the bridge anyway. Each note has a channel of
// its own, so that no other window copies the record.
import type { NoteRecord } from "./note_types";

export function noteRecordChannel(noteId: string): string {
  return "pn-note-record:" + noteId;
}

/** The controller's side: sends the record to the page of its note's window. */
export function sendNoteRecord(note: NoteRecord): void {
  const channel = new BroadcastChannel(noteRecordChannel(note.id));
  try {
    channel.postMessage(note);
  } finally {
    // What was posted still goes.
    channel.close();
  }
}

/**
 * The note window's side: `take` gets every record sent for `noteId` from now on (checked there,
 * as outside data). Returns a stop.
 */
export function takeNoteRecords(noteId: string, take: (record: unknown) => void): () => void {
  const channel = new BroadcastChannel(noteRecordChannel(noteId));
  channel.onmessage = (e: MessageEvent<unknown>) => take(e.data);
  return () => channel.close();
}
