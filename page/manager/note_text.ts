// The plain text of a note in the manager: its name and its search text. Stored markup is outside
// input, so it is parsed in a template, whose content lives in an inert document: nothing in it
// runs, fires or loads.
import type { NoteRecord } from "../controller/shared/note_types";
import { fileNameOf } from "../media/media_types";

let parser: HTMLTemplateElement | null = null;

/** The text of all text nodes of stored markup, in order, joined as they are, trimmed. */
export function htmlToText(html: string): string {
  parser ??= document.createElement("template");
  parser.innerHTML = html;
  const text = parser.content.textContent ?? "";
  parser.innerHTML = "";
  return text.trim();
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** What the manager calls a note: its text, its video's title or address, or its file name. */
function displayNameOf(note: NoteRecord): string {
  switch (note.kind) {
    case "text":
      return htmlToText(textOf(note.contentHTML));
    case "embed":
      return textOf(note.title) || textOf(note.url);
    default:
      return fileNameOf(textOf(note.mediaPath));
  }
}

// A patch replaces a note's record by a new object, so a record's name never goes stale; each is
// parsed once, not at every keystroke.
const names = new WeakMap<object, string>();

export function noteDisplayName(note: NoteRecord): string {
  let name = names.get(note);
  if (name === undefined) {
    name = displayNameOf(note);
    names.set(note, name);
  }
  return name;
}

/** The lower-case text that the search looks in: the note's own text parts, then its tags. */
export function noteSearchText(note: NoteRecord): string {
  const parts: string[] = [];
  if (note.kind === "embed") {
    if (textOf(note.title)) parts.push(textOf(note.title));
    parts.push(textOf(note.url));
  } else {
    parts.push(noteDisplayName(note));
  }
  if (Array.isArray(note.tags)) for (const tag of note.tags) parts.push(textOf(tag));
  return parts.join(" ").toLowerCase();
}
