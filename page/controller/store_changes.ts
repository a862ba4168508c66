// What a save of the note list sends the store: only what changed since the list the store was
// last given. Records are never changed in place (each change puts a new record), so a record
// that is the same object as the stored one is unchanged, and a pass over 10,000 notes compares
// references. A changed record is sent as the fields that changed; its markup, when only typing
// changed it, as one splice made of the splices since (SpliceLog). Removed notes are removed and
// new ones at the end set; a list changed otherwise (reordered, replaced) is set whole.
import type { NoteRecord, TextSplice } from "./shared/note_types";

/** One change of the stored list. */
export type StoreChange =
  | { kind: "set"; id: string; record: NoteRecord }
  | { kind: "remove"; id: string }
  | { kind: "patch"; id: string; fields: Record<string, unknown> }
  | { kind: "splice"; id: string; field: "contentHTML"; splice: TextSplice };

/** More changes than this are one set of the whole list: cheaper than as many calls. */
export const changesAtMost = 256;

/** The splices of one note's markup since the last save, as one: of `from`, `[at, at + remove)` became `to`'s `[at, at + length)`. */
interface Joined {
  from: string;
  to: string;
  at: number;
  remove: number;
  length: number;
}

/** The splices made to each note's markup since the last save, joined into one per note. */
export class SpliceLog {
  private joined = new Map<string, Joined>();

  /** `splice` turned the note's markup `before` into `after`. */
  noted(noteId: string, before: string, splice: TextSplice, after: string): void {
    const j = this.joined.get(noteId);
    if (!j || j.to !== before) {
      this.joined.set(noteId, { from: before, to: after, at: splice.at, remove: splice.remove, length: splice.insert.length });
      return;
    }
    // Both changed spans, in the text before this splice; beyond them the texts differ by a shift.
    const lo = Math.min(j.at, splice.at);
    const hi = Math.max(j.at + j.length, splice.at + splice.remove);
    j.remove = hi - (j.length - j.remove) - lo;
    j.length = hi - lo - splice.remove + splice.insert.length;
    j.at = lo;
    j.to = after;
  }

  /** The joined splices so far; the log starts empty again. */
  take(): Map<string, Joined> {
    const taken = this.joined;
    this.joined = new Map();
    return taken;
  }
}

/** Reads a part of a note's markup (note id, markup, from, to). */
export type MarkupReader = (noteId: string, text: string, from: number, to: number) => string;

const sliceOf: MarkupReader = (_id, text, from, to) => text.slice(from, to);

/** The one splice that turns the note's stored markup into its markup now, if the log has it. */
function spliceOf(id: string, joined: Joined | undefined, stored: unknown, now: unknown, read: MarkupReader): TextSplice | null {
  if (!joined || joined.from !== stored || joined.to !== now) return null;
  const insert = read(id, joined.to, joined.at, joined.at + joined.length);
  return { at: joined.at, remove: joined.remove, insert, base: joined.from.length };
}

function changesOf(stored: NoteRecord, now: NoteRecord, splices: Map<string, Joined>, read: MarkupReader, out: StoreChange[]): void {
  const fields: Record<string, unknown> = {};
  let changed = false;
  for (const key of Object.keys(now)) {
    const value = now[key];
    // The splice is looked for first: two markups of one length that are not the same string are
    // compared by reading both.
    const splice = key === "contentHTML" ? spliceOf(now.id, splices.get(now.id), stored[key], value, read) : null;
    if (splice) out.push({ kind: "splice", id: now.id, field: "contentHTML", splice });
    else if (value === stored[key] || value === undefined) continue;
    else {
      fields[key] = value;
      changed = true;
    }
  }
  for (const key of Object.keys(stored))
    if (stored[key] !== undefined && now[key] === undefined) {
      fields[key] = null;
      changed = true;
    }
  if (changed) out.push({ kind: "patch", id: now.id, fields });
}

/**
 * The changes that turn the stored list `stored` into `now`, or null when the whole list is to
 * be set (its order changed, an id comes twice, or the changes are too many). `splices`: the
 * joined splices since `stored` was set; `read` reads a part of a note's markup now.
 */
export function storeChanges(
  stored: readonly NoteRecord[],
  now: readonly NoteRecord[],
  splices: Map<string, Joined>,
  read: MarkupReader = sliceOf,
): StoreChange[] | null {
  const out: StoreChange[] = [];
  let nowIds: Set<string> | null = null;
  let i = 0;
  let j = 0;
  while (i < now.length && j < stored.length) {
    if (out.length > changesAtMost) return null;
    if (now[i] === stored[j]) {
      i++;
      j++;
    } else if (now[i].id === stored[j].id) {
      changesOf(stored[j++], now[i++], splices, read, out);
    } else {
      nowIds ??= new Set(now.map((n) => n.id));
      if (nowIds.has(stored[j].id)) return null; // moved: the order changed
      out.push({ kind: "remove", id: stored[j++].id });
    }
  }
  for (; j < stored.length; j++) {
    nowIds ??= new Set(now.map((n) => n.id));
    if (nowIds.has(stored[j].id)) return null;
    out.push({ kind: "remove", id: stored[j].id });
  }
  if (i < now.length) {
    const storedIds = new Set(stored.map((n) => n.id));
    const added = new Set<string>();
    for (; i < now.length; i++) {
      const id = now[i].id;
      if (storedIds.has(id) || added.has(id)) return null;
      added.add(id);
      out.push({ kind: "set", id, record: now[i] });
    }
  }
  return out.length > changesAtMost ? null : out;
}
