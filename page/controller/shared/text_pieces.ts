// A long text that splices change, held as the pieces it is made of. A splice cuts the pieces at
// its ends and puts its insert between them; the text is their concatenation, which the script
// engine leaves unflattened until something reads it. Made in the string itself, each splice
// copied the whole text in every window that holds it: megabytes per save while a big note is
// typed into, in the one web process that also takes the keys.
import type { TextSplice } from "./note_types";

/** Past this many pieces they are joined into one again: one copy of the text per many splices. */
export const piecesAtMost = 64;

function isHigh(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}
function isLow(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

export class TextPieces {
  private pieces: string[];
  private length = 0;
  /** The text as it stands. */
  text: string;

  constructor(text: string) {
    this.pieces = text ? [text] : [];
    this.length = text.length;
    this.text = text;
  }

  /** The UTF-16 unit at `i`, NaN outside the text. */
  charCodeAt(i: number): number {
    if (i < 0 || i >= this.length) return NaN;
    for (const p of this.pieces) {
      if (i < p.length) return p.charCodeAt(i);
      i -= p.length;
    }
    return NaN;
  }

  /** The text from `from` to `to`, read from the pieces it spans. */
  slice(from: number, to: number): string {
    let out = "";
    let start = 0;
    for (const p of this.pieces) {
      const end = start + p.length;
      if (end > from && start < to) out += p.slice(Math.max(from, start) - start, Math.min(to, end) - start);
      if (end >= to) break;
      start = end;
    }
    return out;
  }

  /**
   * Makes the splice; false (and nothing changed) when it was not made from a text of this
   * length or would cut a character in two (a note's window splices whole nodes' markup, never
   * inside one).
   */
  splice(s: TextSplice): boolean {
    if (typeof s !== "object" || s === null || typeof s.insert !== "string") return false;
    const { at, remove, base } = s;
    if (![at, remove, base].every(Number.isSafeInteger) || at < 0 || remove < 0 || at + remove > base) return false;
    if (this.length !== base || this.cutsPair(at) || this.cutsPair(at + remove)) return false;
    const next: string[] = [];
    let start = 0;
    let placed = false;
    for (const p of this.pieces) {
      const end = start + p.length;
      if (start < at) next.push(end <= at ? p : p.slice(0, at - start));
      if (!placed && end >= at + remove) {
        if (s.insert) next.push(s.insert);
        placed = true;
      }
      if (end > at + remove) next.push(start >= at + remove ? p : p.slice(at + remove - start));
      start = end;
    }
    if (!placed && s.insert) next.push(s.insert);
    this.length += s.insert.length - remove;
    if (next.length > piecesAtMost) {
      this.text = next.join("");
      this.pieces = [this.text];
    } else {
      this.pieces = next;
      this.text = next.reduce((a, b) => a + b, "");
    }
    return true;
  }

  private cutsPair(i: number): boolean {
    return isHigh(this.charCodeAt(i - 1)) && isLow(this.charCodeAt(i));
  }
}
