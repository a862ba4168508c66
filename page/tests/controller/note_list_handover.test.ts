import { afterEach, describe, expect, test } from "vitest";
import { answerNoteListRequests, noteListChannel, notesPerPart, requestNoteList } from "../../controller/shared/note_list_handover";
import type { NoteRecord } from "../../controller/shared/note_types";

const closers: (() => void)[] = [];
afterEach(() => {
  for (const close of closers.splice(0)) close();
});

const note = (id: string): NoteRecord => ({ id, kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1 });
const ids = (list: unknown[] | null) => list?.map((n) => (n as { id: string }).id) ?? null;

describe("note list handover", () => {
  test("the manager gets the controller's list of the moment it asks", async () => {
    let list = [note("a")];
    closers.push(answerNoteListRequests(() => list));
    list = [note("a"), note("b")];
    expect(ids(await requestNoteList(5000))).toEqual(["a", "b"]);
  });

  test.each([0, notesPerPart, 2 * notesPerPart + 3])("a list of %i notes comes whole and in order", async (n) => {
    const list = Array.from({ length: n }, (_, i) => note(`n${i}`));
    closers.push(answerNoteListRequests(() => list));
    expect(ids(await requestNoteList(5000))).toEqual(list.map((x) => x.id));
  });

  test("a request made before the controller listens is answered once it does", async () => {
    const asked = requestNoteList(5000);
    await new Promise((r) => setTimeout(r, 30));
    closers.push(answerNoteListRequests(() => [note("late")]));
    expect(ids(await asked)).toEqual(["late"]);
  });

  test("an answer to another request, or a stray message, is not taken", async () => {
    const other = new BroadcastChannel(noteListChannel);
    closers.push(() => other.close());
    other.onmessage = (e) => {
      if (e.data?.kind !== "request") return;
      other.onmessage = null;
      other.postMessage({ kind: "answer", nonce: "not-" + e.data.nonce, notes: [note("forged")] });
      other.postMessage({ notes: [note("stray")] });
      setTimeout(() => closers.push(answerNoteListRequests(() => [note("real")])), 30);
    };
    expect(ids(await requestNoteList(5000))).toEqual(["real"]);
  });

  test("without an answer, or with a list that cannot be copied, there is none (the store is read)", async () => {
    expect(await requestNoteList(50)).toBeNull();
    const parts = Array.from({ length: notesPerPart }, (_, i) => note(`n${i}`));
    closers.push(answerNoteListRequests(() => [...parts, { ...note("a"), f: () => 1 } as never]));
    const started = Date.now();
    expect(await requestNoteList(5000)).toBeNull();
    expect(Date.now() - started).toBeLessThan(5000);
  });
});
