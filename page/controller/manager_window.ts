// Opening the manager window, or bringing the open one forward.
import { create_web_window, find_window_by_label, focus_window, show_window, unminimize_window } from "../platform";
import { managerLabel } from "./shared/note_types";

export const managerWindowOptions = Object.freeze({
  url: "/?role=manager",
  width: 960,
  height: 640,
  minWidth: 640,
  minHeight: 400,
  decorations: true,
  transparent: false,
  resizable: true,
  skipTaskbar: false,
  dragDropEnabled: true,
  title: "Pinora マネージャー",
});

export async function showManagerWindow(): Promise<void> {
  const existing = await find_window_by_label(managerLabel);
  if (existing) {
    try {
      await unminimize_window(existing);
      await show_window(existing);
      await focus_window(existing);
    } catch (e) {
      console.warn("manager focus failed", e);
    }
    return;
  }
  create_web_window(managerLabel, { ...managerWindowOptions }).catch((e) =>
    console.error("manager window create error", e),
  );
}
