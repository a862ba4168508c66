// What a row of the manager's list shows of its note, as markup: the thumbnail and the texts.
// A search keystroke brings a dozen rows into view; as one markup each, made once per record and
// parsed by the web view, a row costs the page a fraction of what a score of bound nodes does.
import { defaultTextColor, type NoteRecord } from "../controller/shared/note_types";
import { noteColourOf } from "../controller/shared/note_colour";
import { thumbnailUrl } from "../media/thumbnail_url";
import { isMediaNote, stateClass } from "./note_facts";
import { noteDisplayName, notePreviewMarkup, noteRowTitle } from "./note_text";
import { geometryText, youtubeListThumbUrl } from "./row_format";

const escapes: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text as it stands, inside an element or a quoted attribute. */
export function escapeText(text: string): string {
  return text.replace(/[&<>"']/g, (c) => escapes[c]);
}

const badges: Record<string, string> = { text: "T", image: "I", video: "V", embed: "▶" };

function thumbUrlOf(note: NoteRecord): string | null {
  try {
    // The address changes with the media file, so a relinked thumbnail shows at once.
    if (isMediaNote(note) && typeof note.thumbPath === "string" && note.thumbPath !== "") return thumbnailUrl(note);
    if (note.kind === "embed" && note.embedKind === "youtube") return youtubeListThumbUrl(note.videoId);
  } catch {
    // no address: the kind's symbol shows
  }
  return null;
}

function thumbMarkup(note: NoteRecord): string {
  if (note.kind === "text") {
    // A text note without a usable colour shows on the colour its window has: the preview's dark
    // text would not show on the row's own dark background.
    const colour = noteColourOf(note.bgColor) ?? defaultTextColor;
    return `<div class="thumb" style="background-color: ${escapeText(colour)}"><div class="text-thumb" inert>${notePreviewMarkup(note)}</div></div>`;
  }
  const url = thumbUrlOf(note);
  const inner = url
    ? `<img src="${escapeText(url)}" alt="" draggable="false">`
    : `<div class="no-thumb">${note.kind === "image" ? "🖼" : "🎬"}</div>`;
  return `<div class="thumb" style="background-color: #222">${inner}</div>`;
}

function titleMarkup(note: NoteRecord): string {
  const kind = typeof note.kind === "string" ? note.kind : "";
  let out = `<div class="title"><span class="kind ${escapeText(kind)}">${badges[kind] ?? "?"}</span>`;
  out +=
    note.kind === "text"
      ? `<span class="text-snippet">${escapeText(noteRowTitle(note) || "(空)")}</span>`
      : `<span class="filename">${escapeText(noteDisplayName(note))}</span>`;
  if (note.alwaysOnTop === true) out += `<span class="badge pin">📌</span>`;
  if (note.alwaysOnBottom === true) out += `<span class="badge bottom">⬇</span>`;
  if (note.clickThrough === true) out += `<span class="badge ghost">👻</span>`;
  if (note.hidden === true) out += `<span class="badge hidden">隠</span>`;
  if (stateClass(note) === "missing") out += `<span class="badge missing">欠損</span>`;
  return out + "</div>";
}

function tagsMarkup(note: NoteRecord): string {
  const folder = typeof note.folder === "string" ? note.folder : "";
  const tags = Array.isArray(note.tags) ? note.tags.filter((t): t is string => typeof t === "string") : [];
  if (folder === "" && tags.length === 0) return "";
  let out = `<div class="tags">`;
  if (folder !== "") out += `<span class="folder" title="${escapeText(folder)}">📁 ${escapeText(folder)}</span>`;
  for (const tag of tags) out += `<span class="tag" title="${escapeText(tag)}">#${escapeText(tag)}</span>`;
  return out + "</div>";
}

export interface RowMarkup {
  /** The thumbnail, the title and the tags. */
  head: string;
  /** The geometry line, up to the age, which is taken when the row is drawn. */
  sub: string;
}

// A patch replaces a note's record by a new object, so a record's markup never goes stale.
const made = new WeakMap<object, RowMarkup>();

export function rowMarkupOf(note: NoteRecord): RowMarkup {
  let markup = made.get(note);
  if (markup === undefined) {
    markup = { head: thumbMarkup(note) + `<div class="meta">` + titleMarkup(note) + tagsMarkup(note), sub: escapeText(geometryText(note)) };
    made.set(note, markup);
  }
  return markup;
}

/** The row's whole content, its age as of `ageText`. */
export function rowContent(note: NoteRecord, ageText: string): string {
  const { head, sub } = rowMarkupOf(note);
  return `${head}<div class="sub">${sub} · 更新 ${escapeText(ageText)}</div></div>`;
}
