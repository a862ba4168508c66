// The manager's reload of its list from the store. The controller writes a change into the store
// some time after it applied it, so a reload can read the store before the manager's latest
// changes are in it (the reload after a relink-all run races the controller's save). Changes kept
// here are laid over the reloaded list until the store shows them (or they are a while old).
import { loadNotes } from "./manager_store.svelte";
import { applyNotePatch, findNote } from "../controller/shared/note_list.svelte";
import type { Patch } from "../controller/shared/note_types";

/** Long after the controller has stored a change; a kept change older than this is let go. */
export const keptChangeLifeMs = 10_000;

const kept = new Map<string, { patch: Patch; at: number }>();

/** Keeps a change this window made (and announced) until the store holds it. */
export function keepUntilStored(noteId: string, patch: Patch): void {
  kept.set(noteId, { patch: { ...kept.get(noteId)?.patch, ...patch }, at: Date.now() });
}

function holdsPatch(record: Record<string, unknown>, patch: Patch): boolean {
  return Object.entries(patch).every(([key, value]) => (value ?? undefined) === (record[key] ?? undefined));
}

export async function reloadNotes(): Promise<void> {
  await loadNotes();
  const now = Date.now();
  for (const [noteId, change] of kept) {
    const note = findNote(noteId);
    if (!note || holdsPatch(note, change.patch) || now - change.at > keptChangeLifeMs) kept.delete(noteId);
    else applyNotePatch(noteId, change.patch);
  }
}
