// A text note's background colour comes from the store file and from import files: outside input.
// It ends up in a style text, where anything but a colour could add declarations of its own
// (a background image fetched at every start) or hand the value to another property.
import type { NoteRecord } from "./note_types";

// A colour never needs these, and each could let the value stand for something else: a
// substitution of another property's text, an escape that hides what a name spells, a comment
// left open over what the style text holds after it.
const notAColour = /\\|\/\*|\b(?:var|env|attr)\(/i;

let scratch: CSSStyleDeclaration | null = null;

// What each value read as: thousands of notes share a few colours, and a list of 10,000 read
// through the style parser cost its window 15 ms at every load.
const readColours = new Map<string, string | null>();
const readColoursKept = 1024;

/**
 * The stored value as the web view writes the colour it reads in it, else null (the default then
 * shows). Written back, a colour is whole: CSS closes a function left open at the end of a value
 * ("rgb(1,2,3"), which pasted into a style text as it is would take the declaration with it.
 */
export function noteColourOf(value: unknown): string | null {
  if (typeof value !== "string" || value === "") return null;
  let colour = readColours.get(value);
  if (colour === undefined) {
    colour = notAColour.test(value) ? null : readColour(value);
    if (readColours.size >= readColoursKept) readColours.clear();
    readColours.set(value, colour);
  }
  return colour;
}

function readColour(value: string): string | null {
  scratch ??= document.createElement("div").style;
  scratch.removeProperty("color");
  scratch.setProperty("color", value);
  return scratch.getPropertyValue("color") || null;
}

/**
 * The record with its `bgColor` as the web view writes it, or without one that is no colour; the
 * record itself when there is nothing to change.
 */
export function withSoundColour(record: NoteRecord): NoteRecord {
  if (!("bgColor" in record)) return record;
  const colour = noteColourOf(record.bgColor);
  if (colour === record.bgColor) return record;
  if (colour !== null) return { ...record, bgColor: colour };
  const { bgColor: _dropped, ...rest } = record;
  return rest as NoteRecord;
}
