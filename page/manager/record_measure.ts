// Whether the store can take one record from outside as it is, fields of other names included.
// The native JSON reader refuses nesting deeper than 512 levels, and a record crosses the bridge
// inside a few more (the message, its arguments, a list, an event's payload); the bridge carries
// at most 64 MiB at once, and the store's set carries the whole list. So each record is held well
// within both: a record that a later set cannot carry would take every later save down with it.

/** Levels of objects and lists, the record itself being the first. */
export const recordDepthLimit = 256;
/** Bytes of UTF-8 of one text anywhere in a record, names of fields included. */
export const recordTextLimit = 1024 * 1024;
/** Bytes of UTF-8 of the whole record as JSON: room for a text at its limit and the other fields. */
export const recordSizeLimit = 2 * 1024 * 1024;

export type StoreRefusal = "depth" | "text" | "size";

/** Bytes of UTF-8 of a text (a lone surrogate counts as the 3 of its replacement character). */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) {
      bytes += 1;
      continue;
    }
    const next = text.charCodeAt(i + 1);
    if (c >= 0xd800 && c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) i++; // a pair: 4 bytes for 2 units
    bytes += 2;
  }
  return bytes;
}

/** True when `text` is longer than `limit` bytes of UTF-8. */
export function overBytes(text: string, limit: number): boolean {
  if (text.length * 3 <= limit) return false; // at most 3 bytes per UTF-16 unit
  if (text.length > limit) return true;
  return utf8Length(text) > limit;
}

/**
 * Why the store cannot take `record` whole (nested too deep, a text too long, too large as
 * JSON), or null when it can. Walked without recursion: a file can nest deeper than the page's
 * own stack reaches, and the walk stops at the first level over the limit.
 */
export function storeRefusal(record: unknown): StoreRefusal | null {
  const pending: [unknown, number][] = [[record, 1]];
  while (pending.length > 0) {
    const [value, depth] = pending.pop()!;
    if (typeof value === "string") {
      if (overBytes(value, recordTextLimit)) return "text";
    } else if (typeof value === "object" && value !== null) {
      if (depth > recordDepthLimit) return "depth";
      if (Array.isArray(value)) for (const item of value) pending.push([item, depth + 1]);
      else
        for (const [key, item] of Object.entries(value)) {
          if (overBytes(key, recordTextLimit)) return "text";
          pending.push([item, depth + 1]);
        }
    }
  }
  return overBytes(JSON.stringify(record), recordSizeLimit) ? "size" : null;
}
