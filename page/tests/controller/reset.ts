import { fake } from "./fake_platform";
import { resetWindowRoleForTests } from "../../controller/shared/window_role";
import { resetNoteStoreForTests } from "../../controller/shared/note_store.svelte";
import { resetModeStateForTests } from "../../controller/mode";
import { resetHotkeyForTests } from "../../controller/hotkey";
import { resetNoteWindowsForTests } from "../../controller/note_windows";

/** A fresh page in a window of `label` (null: no shell label). */
export function freshPage(label: string | null = "controller"): void {
  fake.reset();
  fake.label = label;
  resetWindowRoleForTests();
  resetNoteStoreForTests();
  resetModeStateForTests();
  resetHotkeyForTests();
  resetNoteWindowsForTests();
}

export function textNote(id: string, extra: Record<string, unknown> = {}) {
  return { id, kind: "text", x: 10, y: 20, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, contentHTML: "", ...extra };
}
