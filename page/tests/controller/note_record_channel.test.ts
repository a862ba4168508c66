import { afterEach, expect, test } from "vitest";
import { sendNoteRecord, takeNoteRecords } from "../../controller/shared/note_record_channel";
import type { NoteRecord } from "../../controller/shared/note_types";

const stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

const note = (id: string, contentHTML: string): NoteRecord =>
  ({ id, kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, contentHTML }) as NoteRecord;

test("a record reaches its own note's page whole, and no other note's; a stopped page gets none", async () => {
  const got: Record<string, unknown[]> = { a: [], b: [], gone: [] };
  for (const id of ["a", "b", "gone"]) stops.push(takeNoteRecords(id, (r) => got[id].push(r)));
  stops.pop()!();
  const big = note("a", "<div>付箋の一行</div>".repeat(50_000));
  sendNoteRecord(big);
  sendNoteRecord(note("gone", "x"));
  sendNoteRecord(note("b", "<div>b</div>"));
  // Delivered in later turns of the event loop.
  await new Promise((r) => setTimeout(r, 50));
  expect(got).toEqual({ a: [big], b: [note("b", "<div>b</div>")], gone: [] });
});
