// Rules of the text note editor that do not need the live editing area.

/** Ctrl+Shift+1 to Ctrl+Shift+6. */
export const shortcutFontSizes = [10, 14, 18, 24, 32, 56] as const;
/** The size grid of the format menu. */
export const menuFontSizes = [10, 12, 14, 16, 18, 20, 24, 28, 32, 40, 56] as const;
export const headingSizes = { h1: 28, h2: 22, h3: 18 } as const;
export const markerColor = "#ffeb3b";
export const checkboxHTML = '<input type="checkbox">&nbsp;';
/**
 * Typing is told to the other windows at most once in this long: the first key of a burst sets
 * the time, and whatever was typed by then goes as one splice. Every holder of the note applies
 * each splice to its copy of the whole text, so a splice per key would cost a big note's
 * web process a copy of it per key and holder. With the controller's own save timer (at most
 * 600 ms) every key still reaches the disk within 1 s.
 */
export const typingSendMs = 250;

export type SlashKeyword = "todo" | "hr" | "h1" | "h2" | "h3";

/** The slash command that `textBeforeCaret` ends with, and its length including the slash. */
export function slashCommandAt(textBeforeCaret: string): { keyword: SlashKeyword; length: number } | null {
  const m = /\/(todo|hr|h1|h2|h3)$/.exec(textBeforeCaret);
  return m ? { keyword: m[1] as SlashKeyword, length: m[0].length } : null;
}

export type Shortcut =
  | { kind: "checkboxes" }
  | { kind: "size"; px: number }
  | { kind: "command"; name: "bold" | "italic" | "underline" | "undo" | "redo" };

interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** The editor's shortcut for a key press, or null for a key the web view keeps. */
export function shortcutFor(e: KeyLike): Shortcut | null {
  if (!e.ctrlKey && !e.metaKey) return null;
  const key = e.key.toLowerCase();
  if (e.shiftKey && key === "l") return { kind: "checkboxes" };
  // The digit row by position: Shift gives "#" for 3 on many layouts.
  const digit = /^Digit([1-6])$/.exec(e.code);
  if (e.shiftKey && digit) return { kind: "size", px: shortcutFontSizes[Number(digit[1]) - 1] };
  if (key === "b") return { kind: "command", name: "bold" };
  if (key === "i") return { kind: "command", name: "italic" };
  if (key === "u") return { kind: "command", name: "underline" };
  // The web view binds no key to its own undo history.
  if (key === "z") return { kind: "command", name: e.shiftKey ? "redo" : "undo" };
  if (key === "y" && !e.shiftKey) return { kind: "command", name: "redo" };
  return null;
}

function escapeHTML(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/** One checkbox line per line of the rendered text; trailing empty lines go, one line stays. */
export function checkboxLinesHTML(renderedText: string): string {
  const lines = renderedText.split(/\r?\n/);
  while (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines.map((line) => checkboxHTML + escapeHTML(line)).join("<br>");
}

/** "#d22" as the six-digit form a colour field holds. */
export function sixDigitColor(color: string): string {
  const m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
  return (m ? `#${m[1]}${m[1]}${m[2]}${m[2]}${m[3]}${m[3]}` : color).toLowerCase();
}

/** A heading span holding the zero-width space for the caret; `data-heading` finds it once placed. */
export function headingHTML(px: number): string {
  return `<span data-heading="" style="font-size: ${px}px; font-weight: bold;">\u200B</span>`;
}

const blockTags = new Set(["ADDRESS", "BLOCKQUOTE", "DIV", "DL", "DT", "DD", "FIGURE", "H1", "H2", "H3", "H4", "H5",
  "H6", "HR", "LI", "OL", "P", "PRE", "SECTION", "TABLE", "TR", "UL"]);
const codeTags = "script, style, template, noscript, iframe, frame, object, embed, video, audio, canvas, svg, math, select, textarea, button";

/**
 * The plain text of markup from another program: read in a document that runs and loads nothing;
 * line breaks where blocks and `br` end; code and embedded content left out.
 */
export function textOfMarkup(html: string): string {
  if (!html) return "";
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const el of doc.body.querySelectorAll(codeTags)) el.remove();
  let out = "";
  const walk = (node: Node): void => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) out += (child.textContent ?? "").replace(/\s+/g, " ");
      else if (child instanceof Element) {
        if (child.tagName === "BR") out += "\n";
        const block = blockTags.has(child.tagName);
        if (block && out && !out.endsWith("\n")) out += "\n";
        walk(child);
        if (block && out && !out.endsWith("\n")) out += "\n";
      }
    }
  };
  walk(doc.body);
  return out.replace(/ *\n */g, "\n").trim();
}

/**
 * True for a key that may take the caret or the selection far from where it is: a page away, to
 * the note's start or end, or over all of it.
 */
export function reachesFar(e: KeyLike): boolean {
  if (e.key === "PageUp" || e.key === "PageDown") return true;
  if (!e.ctrlKey && !e.metaKey) return false;
  return e.key === "Home" || e.key === "End" || e.key.toLowerCase() === "a";
}
