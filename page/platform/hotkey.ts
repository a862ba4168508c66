import { bridge, callOperation } from "./bridge";

export interface HotkeyEvent {
  shortcut: string;
  state: "Pressed" | "Released";
}

/** Registers a system-wide shortcut such as "CommandOrControl+Shift+Space". */
export async function register_hotkey(shortcut: string, handler: (e: HotkeyEvent) => void): Promise<void> {
  await callOperation("global-hotkey|register", { shortcuts: [shortcut] });
  bridge().listen("hotkey:" + shortcut, (_name, payload) => handler(payload as HotkeyEvent));
}
export function unregister_hotkey(shortcut: string): Promise<void> {
  return callOperation("global-hotkey|unregister", { shortcuts: [shortcut] });
}
export function is_hotkey_registered(shortcut: string): Promise<boolean> {
  return callOperation("global-hotkey|is_registered", { shortcut });
}
