import { vi } from "vitest";
import { resetFake } from "../fake_platform";
// Loaded with the test file, before any reset: the mocked platform is then made from the fake the
// test imported, and every fresh copy of the page shares it (a reset keeps mocked modules).
import "../../controller/controller_main";

/**
 * A fresh page in a window of `label` (null: no shell label): a fresh fake and new copies of the
 * page's modules, whose state (role, list, timers, mode, windows) starts anew. A test uses the
 * modules of the copy it got.
 */
export async function freshPage(label: string | null = "controller") {
  resetFake(label);
  vi.resetModules();
  return {
    ...(await import("../../controller/shared/window_role")),
    ...(await import("../../controller/shared/note_list.svelte")),
    ...(await import("../../controller/shared/tell")),
    ...(await import("../../store/note_file")),
    ...(await import("../../controller/note_store.svelte")),
    ...(await import("../../controller/note_edits")),
    ...(await import("../../controller/shared/placement")),
    ...(await import("../../controller/note_windows")),
    ...(await import("../../controller/delete_note")),
    ...(await import("../../controller/mode")),
    ...(await import("../../controller/hotkey")),
    ...(await import("../../controller/requests")),
    ...(await import("../../controller/controller_main")),
    ...(await import("../../controller/handlers")),
    ...(await import("../../controller/tray")),
    ...(await import("../../controller/manager_window")),
  };
}

export type Page = Awaited<ReturnType<typeof freshPage>>;

export function textNote(id: string, extra: Record<string, unknown> = {}) {
  return { id, kind: "text", x: 10, y: 20, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, contentHTML: "", ...extra };
}
