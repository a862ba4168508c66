// Opening the manager window, or bringing the open one forward.
import {
  create_web_window,
  find_window_by_label,
  focus_window,
  show_window,
  unminimize_window,
} from "../platform";
import { send } from "./shared/send";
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
  managerListens = false;
  create_web_window(managerLabel, { ...managerWindowOptions }).catch((e) =>
    console.error("manager window create error", e),
  );
}

/** The manager's page has said that it listens to its requests (since its window was created). */
let managerListens = false;
/** A URL row request waits for a manager that does not listen yet. */
let urlFormWaiting = false;
export const openUrlFormDelayMs = 300;

/**
 * Opens the manager with its URL row. A manager that listens gets the request 300 ms after it is
 * brought forward; one that is still being created gets it as soon as it says it listens.
 */
export async function showManagerWithUrlForm(): Promise<void> {
  const listening = managerListens && (await find_window_by_label(managerLabel)) !== null;
  if (!listening) urlFormWaiting = true;
  await showManagerWindow();
  if (!listening) return;
  setTimeout(() => {
    send("openUrlForm").catch(() => undefined);
  }, openUrlFormDelayMs);
}

/** "pn:manager-listening": hands over a waiting URL row request. */
export async function onManagerListening(): Promise<void> {
  managerListens = true;
  if (!urlFormWaiting) return;
  urlFormWaiting = false;
  await send("openUrlForm").catch(() => undefined);
}

