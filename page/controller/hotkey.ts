// The global hotkey that toggles click-through. Controller only.
//
// Holding the key down toggles once. Only "Pressed" toggles; "Released" is ignored, and a
// "Pressed" that comes while the key is still down (an auto-repeat, no "Released" in between, the
// previous "Pressed" less than `repeatWindowMs` ago) is ignored as well.
import { is_hotkey_registered, register_hotkey, unregister_hotkey, type HotkeyEvent } from "../platform";
import { toggleGlobalClickThrough } from "./mode";

export const clickThroughHotkey = "CommandOrControl+Shift+Space";
export const repeatWindowMs = 1000;

let down = false;
let lastPressedAt = -Infinity;

/** What the hotkey does with one key event; exported for tests. */
export function onHotkeyEvent(e: HotkeyEvent, now: number = Date.now()): void {
  if (e?.state === "Released") {
    down = false;
    return;
  }
  if (e?.state !== "Pressed") return;
  const repeat = down && now - lastPressedAt < repeatWindowMs;
  down = true;
  lastPressedAt = now;
  if (repeat) return;
  toggleGlobalClickThrough().catch((err) => console.warn("click-through toggle failed", err));
}

export async function registerClickThroughHotkey(): Promise<void> {
  try {
    if (await is_hotkey_registered(clickThroughHotkey)) return;
    await register_hotkey(clickThroughHotkey, (e) => onHotkeyEvent(e));
  } catch (e) {
    console.warn("register hotkey failed", e);
  }
}

export async function releaseClickThroughHotkey(): Promise<void> {
  try {
    if (await is_hotkey_registered(clickThroughHotkey)) await unregister_hotkey(clickThroughHotkey);
  } catch {
    // at tear-down: there is no one left to tell
  }
}
