// A message to the user that the manager does not wait for; a failure to show it goes to the console.
import { show_message_dialog, type DialogKind } from "../platform";

export function notify(message: string, kind: DialogKind = "info"): void {
  show_message_dialog(message, { title: "Pinora", kind }).catch((e) => console.warn("message failed", e));
}

/** The text of a failure: an error's message, otherwise the rejection value itself. */
export function failureText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
