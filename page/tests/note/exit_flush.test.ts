import { cleanup, render } from "@testing-library/svelte";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { emit_to_windows, resetFake, settle } from "../fake_platform";

vi.mock("../../platform", () => import("../fake_platform"));

import { EV } from "../../controller/shared/events";
import { noteList } from "../../controller/shared/note_list.svelte";
import type { NoteRecord } from "../../controller/shared/note_types";
import TextNote from "../../note/TextNote.svelte";
import { flushForExit } from "../../note/exit_flush";

const note = { id: "n1", kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, contentHTML: "" } as NoteRecord;

beforeEach(() => {
  resetFake("note-n1");
  noteList.list = [note];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function typed(editor: HTMLElement, html: string): void {
  editor.innerHTML = html;
  editor.dispatchEvent(new InputEvent("input", { bubbles: true }));
}

test("keys still in the editor's burst are sent when the program ends, and the end waits for the send", async () => {
  vi.useFakeTimers();
  const { container } = render(TextNote, { props: { note } });
  const editor = container.querySelector(".editor") as HTMLElement;
  typed(editor, "ab");
  expect(emit_to_windows).not.toHaveBeenCalled(); // held for its burst
  let sent!: () => void;
  emit_to_windows.mockImplementationOnce(() => new Promise<void>((resolve) => (sent = resolve)));
  let ended = false;
  const end = flushForExit().then(() => (ended = true));
  expect(emit_to_windows).toHaveBeenCalledWith(["controller", "manager"], EV.noteContentSpliced,
    { noteId: "n1", splice: { at: 0, remove: 0, insert: "ab", base: 0 } }, ["controller"]);
  await settle();
  expect(ended).toBe(false);
  sent();
  await end;
  // Nothing was left for the burst's own timer.
  await vi.advanceTimersByTimeAsync(1000);
  expect(emit_to_windows).toHaveBeenCalledTimes(1);
  // With nothing held back, the end sends nothing.
  await flushForExit();
  expect(emit_to_windows).toHaveBeenCalledTimes(1);
});

test("at the end the keys the view was handed are waited for, and what they typed is sent", async () => {
  const { countKeyPresses } = await import("../../note/exit_flush");
  const stopCounting = countKeyPresses();
  const { container } = render(TextNote, { props: { note } });
  const editor = container.querySelector(".editor") as HTMLElement;
  const key = (html: string) => {
    editor.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "x" }));
    typed(editor, html);
  };
  key("a");
  let ended = false;
  // Three handed to the view, one seen so far.
  const end = flushForExit({ keyPresses: 3 }).then(() => (ended = true));
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(ended).toBe(false);
  expect(emit_to_windows).not.toHaveBeenCalled();
  key("ab");
  key("abc");
  await end;
  expect(emit_to_windows).toHaveBeenCalledTimes(1);
  expect(emit_to_windows.mock.calls[0][2]).toEqual({ noteId: "n1", splice: { at: 0, remove: 0, insert: "abc", base: 0 } });
  stopCounting();
});
