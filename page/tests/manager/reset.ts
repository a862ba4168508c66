import { vi } from "vitest";
import { resetFake } from "../fake_platform";
// Loaded with the test file, before any reset: the mocked platform is then made from the fake the
// test imported, and every fresh copy of the page shares it.
import "../../manager/manager_start";

/** The channel between pages, which a manager would otherwise wait on with no controller here. */
export const RealBroadcastChannel = globalThis.BroadcastChannel;

/**
 * A fresh manager page: a fresh fake and new copies of the page's modules. No controller hands
 * its list over (a test that wants one puts the channel back), so the manager reads the store.
 */
export async function freshManager() {
  resetFake("manager");
  vi.stubGlobal("BroadcastChannel", undefined);
  vi.resetModules();
  return {
    ...(await import("../../controller/shared/note_list.svelte")),
    ...(await import("../../controller/shared/tell")),
    ...(await import("../../store/note_file")),
    ...(await import("../../manager/manager_store.svelte")),
    ...(await import("../../manager/manager_edits")),
    ...(await import("../../manager/folders")),
    ...(await import("../../manager/folder_actions")),
    ...(await import("../../manager/library_view.svelte")),
    ...(await import("../../manager/manager_start")),
  };
}

export type ManagerPage = Awaited<ReturnType<typeof freshManager>>;

export function textNote(id: string, extra: Record<string, unknown> = {}) {
  return { id, kind: "text", x: 10, y: 20, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, contentHTML: "", ...extra } as any;
}
