// The plain text of a note in the manager: its name and its search text. Stored markup is outside
// input, so it is parsed in a template, whose content lives in an inert document: nothing in it
// runs, fires or loads.
import { markupPart } from "../controller/shared/note_list.svelte";
import type { NoteRecord } from "../controller/shared/note_types";
import { fileNameOf } from "../media/media_types";
import { cleanContentHTML } from "../note/clean_content";
import { previewVisiblePart } from "./preview_visible";

let parser: HTMLTemplateElement | null = null;

/** The text of all text nodes of stored markup, in order, joined as they are, trimmed. */
export function htmlToText(html: string): string {
  parser ??= document.createElement("template");
  parser.innerHTML = html;
  const text = parser.content.textContent ?? "";
  parser.innerHTML = "";
  return text.trim();
}

/** How much of a text note's markup its row's small preview is made from: far more than its few
 * lines show. */
export const previewMarkupLimit = 16 * 1024;

/**
 * The start of stored markup that a row's preview shows, cut before a tag so that no half tag
 * shows as text. A big note's whole markup would be cleaned and laid out again at every patch
 * its typing sends, in the web process that also takes the keys.
 */
export function previewMarkupOf(html: string): string {
  if (html.length <= previewMarkupLimit) return html;
  const cut = html.lastIndexOf("<", previewMarkupLimit);
  return html.slice(0, cut > 0 ? cut : previewMarkupLimit);
}

/** A row's title is one line that ends in an ellipsis: this many characters fill any screen's width. */
export const rowTitleLimit = 1000;

/** The part of a note's name that its row's title lays out; a big note's whole text as one line
 * would cost the web process seconds at every patch. */
export function rowTitleOf(name: string): string {
  return name.length > rowTitleLimit ? name.slice(0, rowTitleLimit) : name;
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** `previewMarkupOf` a text note's markup, reading only its start: a spliced markup is then not
 * copied whole (markupPart). */
function previewMarkupOfNote(note: NoteRecord): string {
  const html = textOf(note.contentHTML);
  return previewMarkupOf(html.length > previewMarkupLimit ? markupPart(note.id, html, 0, previewMarkupLimit + 1) : html);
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

const rowTitles = new WeakMap<object, string>();

/**
 * A text note's row title: the start of its name. A big note's is taken from the start of its
 * markup alone, so that each edit of it does not parse megabytes for one line (its whole text is
 * parsed when a search or the name order needs it); only markup whose start holds no text is read
 * whole.
 */
export function noteRowTitle(note: NoteRecord): string {
  let title = rowTitles.get(note);
  if (title === undefined) {
    const html = textOf(note.contentHTML);
    const start = html.length > previewMarkupLimit ? htmlToText(previewMarkupOfNote(note)) : "";
    title = rowTitleOf(start || noteDisplayName(note));
    rowTitles.set(note, title);
  }
  return title;
}

const previews = new WeakMap<object, string>();

/** A text note's row preview: the start of its markup, cleaned, as far as its box shows it; taken
 * once per record, so that a row drawn again (another search, a scroll back) cleans nothing. */
export function notePreviewMarkup(note: NoteRecord): string {
  let preview = previews.get(note);
  if (preview === undefined) {
    preview = previewVisiblePart(cleanContentHTML(previewMarkupOfNote(note)));
    previews.set(note, preview);
  }
  return preview;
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
