// The controller's answers to the tray menu.
import { emit_to_window } from "../platform";
import { EV } from "./shared/events";
import { managerLabel } from "./shared/note_types";
import { setGlobalZOrder, toggleGlobalClickThrough } from "./mode";
import { newMediaNoteFromDialog, newTextNote } from "./new_notes";
import { showManagerWindow } from "./manager_window";
import { hideAllNotes, showAllNotes } from "./all_notes";

export const openUrlFormDelayMs = 300;

async function newMediaUrl(): Promise<void> {
  await showManagerWindow();
  setTimeout(() => {
    // A manager not listening yet misses only the form; the tray item can be chosen again.
    emit_to_window(managerLabel, EV.openUrlForm).catch(() => undefined);
  }, openUrlFormDelayMs);
}

const actions: Record<string, () => Promise<void>> = {
  new_text: newTextNote,
  new_media: newMediaNoteFromDialog,
  new_media_url: newMediaUrl,
  toggle_edit: toggleGlobalClickThrough,
  z_top: () => setGlobalZOrder("top"),
  z_normal: () => setGlobalZOrder("normal"),
  z_bottom: () => setGlobalZOrder("bottom"),
  show_all: showAllNotes,
  hide_all: hideAllNotes,
  show_manager: showManagerWindow,
};

/** Runs the action of one tray item id; another id does nothing. */
export async function onTrayMenu(itemId: unknown): Promise<void> {
  if (typeof itemId !== "string" || !Object.hasOwn(actions, itemId)) return;
  await actions[itemId]();
}
