// A text note's background colour comes from the store file and from import files: outside input.
// It ends up in a style text, where anything but a colour could add declarations of its own
// (a background image fetched at every start) or hand the value to another property.
import type { NoteRecord } from "./note_types";

// A colour never needs these, and each could let the value stand for something else: a
// substitution of another property's text, an escape that hides what a name spells, a comment
// left open over what the style text holds after it.
const notAColour = /\\|\/\*|\b(?:var|env|attr)\(/i;

/** The stored value when it is a colour the web view accepts, else null (the default then shows). */
export function noteColourOf(value: unknown): string | null {
  if (typeof value !== "string" || value === "" || notAColour.test(value)) return null;
  return CSS.supports("color", value) ? value : null;
}

/** The record without a `bgColor` that is no colour; the record itself when there is nothing to drop. */
export function withSoundColour(record: NoteRecord): NoteRecord {
  if (!("bgColor" in record) || noteColourOf(record.bgColor) !== null) return record;
  const { bgColor: _dropped, ...rest } = record;
  return rest as NoteRecord;
}
