// Window roles: the label decides; without a label, the page address.
import { current_window } from "../../platform";

export type WindowRole =
  | { readonly kind: "controller" }
  | { readonly kind: "note"; readonly noteId: string }
  | { readonly kind: "manager" };

let role: WindowRole | null = null;

/** The window's label: the shell's label, else the address query, else "controller". */
export function readWindowLabel(): string {
  try {
    const label = current_window().label;
    if (typeof label === "string" && label !== "") return label;
  } catch {
    // no shell label: fall through
  }
  try {
    const query = new URLSearchParams(window.location.search);
    const noteId = query.get("noteId");
    if (noteId) return "note-" + noteId;
    if (query.get("role") === "manager") return "manager";
  } catch {
    // unreadable query: fall through
  }
  return "controller";
}

/** The role of the window of a label. */
export function roleOfLabel(label: string): WindowRole {
  if (label.startsWith("note-")) return Object.freeze({ kind: "note", noteId: label.slice(5) });
  if (label === "manager") return Object.freeze({ kind: "manager" });
  return Object.freeze({ kind: "controller" });
}

/** The role of this window, found once and kept for the life of the page. */
export function getWindowRole(): WindowRole {
  role ??= roleOfLabel(readWindowLabel());
  return role;
}

export function isNoteWindow(): boolean {
  return getWindowRole().kind === "note";
}

export function isManagerWindow(): boolean {
  return getWindowRole().kind === "manager";
}

export function isControllerWindow(): boolean {
  return getWindowRole().kind === "controller";
}
