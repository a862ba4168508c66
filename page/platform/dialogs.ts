import { callOperation } from "./bridge";

export interface FileFilter {
  name: string;
  extensions: string[];
}
export type DialogKind = "info" | "warning" | "error";

export function open_file_dialog(options: {
  title?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
} = {}): Promise<string | string[] | null> {
  return callOperation("dialog|open", { options });
}
export function save_file_dialog(options: { title?: string; filters?: FileFilter[]; defaultPath?: string } = {}): Promise<string | null> {
  return callOperation("dialog|save", { options });
}
export async function show_message_dialog(message: string, options: { title?: string; kind?: DialogKind; okLabel?: string } = {}): Promise<void> {
  await callOperation("dialog|message", { message, title: options.title, kind: options.kind, buttons: { ok: options.okLabel } });
}
/** A question with two buttons; true for the first (OK) one. */
export function show_ask_dialog(
  message: string,
  options: { title?: string; kind?: DialogKind; okLabel?: string; cancelLabel?: string } = {},
): Promise<boolean> {
  return callOperation("dialog|message", {
    message,
    title: options.title,
    kind: options.kind,
    buttons: { ok: options.okLabel ?? "はい", cancel: options.cancelLabel ?? "いいえ" },
  });
}
