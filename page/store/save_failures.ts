// Telling the user that the store cannot be written: once when saves start failing, with the
// system's reason, and again only after a save has worked in between.
import { show_message_dialog } from "../platform";

export const saveFailedTitle = "Pinora - 保存できません";

export function saveFailedMessage(fileName: string, error: unknown): string {
  return `メモを保存できません（${fileName}）: ${String(error)}\n保存はこのまま繰り返し試みます。`;
}

let failing = false;

export function saveWorked(): void {
  failing = false;
}

export function saveFailed(fileName: string, error: unknown): void {
  if (failing) return;
  failing = true;
  show_message_dialog(saveFailedMessage(fileName, error), { title: saveFailedTitle, kind: "error" }).catch((e) =>
    console.warn("save failure dialog failed", e),
  );
}
