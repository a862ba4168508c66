// The controller's answers to the tray menu.
import { setGlobalZOrder, toggleGlobalClickThrough } from "./mode";
import { newMediaNoteFromDialog, newTextNote } from "./new_notes";
import { showManagerWindow, showManagerWithUrlForm } from "./manager_window";
import { hideAllNotes, showAllNotes } from "./all_notes";

const actions: Record<string, () => Promise<void>> = {
  new_text: newTextNote,
  new_media: newMediaNoteFromDialog,
  new_media_url: showManagerWithUrlForm,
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
