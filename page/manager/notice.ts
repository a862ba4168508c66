// A message to the user that the manager does not wait for; a failure to show it goes to the console.
import { show_ask_dialog, show_message_dialog, type DialogKind } from "../platform";

export function notify(message: string, kind: DialogKind = "info"): void {
  show_message_dialog(message, { title: "Pinora", kind }).catch((e) => console.warn("message failed", e));
}

/** The text of a failure: an error's message, otherwise the rejection value itself. */
export function failureText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** A yes-or-no question; a dialog that fails counts as no. */
export async function askYes(message: string, options: Parameters<typeof show_ask_dialog>[1]): Promise<boolean> {
  try {
    return await show_ask_dialog(message, options);
  } catch (e) {
    console.warn("question failed", e);
    return false;
  }
}
