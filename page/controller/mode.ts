// Global stacking order and click-through. Controller only.
import { commands, find_window_by_label, set_window_always_on_top } from "../platform";
import { send } from "./shared/send";
import { noteWindowLabel, type ModeRecord, type ZOrder } from "./shared/note_types";
import { loadMode, saveMode } from "./note_store.svelte";
import { noteList } from "./shared/note_list.svelte";

/** The controller's copy of the mode record; "normal" and off when the page loads. */
export const modeState: ModeRecord = { zOrder: "normal", transparent: false };

export const toggleEditItemId = "toggle_edit";
export function clickThroughLabel(on: boolean): string {
  return "クリックスルー: " + (on ? "ON" : "OFF");
}

/** Switches always-on-top on again for every pinned note that has a window, in list order. */
export async function repinPinnedNotes(): Promise<void> {
  const pinned = noteList.list.filter((n) => n.alwaysOnTop === true).map((n) => n.id);
  for (const id of pinned) {
    try {
      const w = await find_window_by_label(noteWindowLabel(id));
      if (w) await set_window_always_on_top(w, true);
    } catch (e) {
      console.warn("pin reapply failed", id, e);
    }
  }
}

async function applyZOrder(order: ZOrder): Promise<void> {
  modeState.zOrder = order;
  await commands.set_z_order_all_notes(order);
  if (order !== "top") await repinPinnedNotes();
}

export async function setGlobalZOrder(order: ZOrder): Promise<void> {
  await applyZOrder(order);
  await saveMode(modeState);
}

export async function updateClickThroughTrayLabel(): Promise<void> {
  try {
    await commands.update_tray_menu_label(toggleEditItemId, clickThroughLabel(modeState.transparent));
  } catch (e) {
    console.warn("update_tray_menu_label failed", e);
  }
}

async function applyClickThrough(on: boolean): Promise<void> {
  modeState.transparent = on;
  await commands.set_ignore_cursor_all_notes(on);
  await send("transparentChanged", { on });
}

export async function setGlobalClickThrough(on: boolean): Promise<void> {
  await applyClickThrough(on);
  await saveMode(modeState);
  await updateClickThroughTrayLabel();
}

export function toggleGlobalClickThrough(): Promise<void> {
  return setGlobalClickThrough(!modeState.transparent);
}

/** The stored order is applied; click-through is off after every start. */
export async function applyStartupMode(): Promise<void> {
  const stored = (await loadMode()) as Partial<ModeRecord> | null;
  await applyZOrder(stored?.zOrder as ZOrder);
  await applyClickThrough(false);
  // Written behind the start: the windows do not wait for the file (a failure is told).
  saveMode(modeState).catch(() => undefined);
  await updateClickThroughTrayLabel();
}
