// Whether the store can take one record from outside as it is, fields of other names included:
// what the bridge and the native reader carry, nothing less. The reader refuses nesting deeper
// than 512 levels, and a record crosses the bridge a few levels down (the message, its
// arguments, a list, an event's payload); the bridge carries at most 64 MiB in one message. How
// long a text is does not matter beyond that: the store changes a long text by splices, and the
// program itself writes notes of any length.

/** Levels of objects and lists, the record itself being the first: the reader's 512, less room for the message around it. */
export const recordDepthLimit = 500;
/** The most the bridge carries in one message. */
export const bridgeMessageLimit = 64 * 1024 * 1024;
/** Bytes of UTF-8 of the whole record as JSON: one message's, less room for the message around it. */
export const recordSizeLimit = bridgeMessageLimit - 64 * 1024;

export type StoreRefusal = "depth" | "size";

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
 * Why the store cannot take `record` whole (nested too deep, too large as JSON), or null when
 * it can (`sizeLimit`: the bytes it may take as JSON). Walked without recursion: a file can nest deeper than the page's own stack reaches,
 * and the walk stops at the first level over the limit.
 */
export function storeRefusal(record: unknown, sizeLimit: number = recordSizeLimit): StoreRefusal | null {
  const pending: [unknown, number][] = [[record, 1]];
  while (pending.length > 0) {
    const [value, depth] = pending.pop()!;
    if (typeof value !== "object" || value === null) continue;
    if (depth > recordDepthLimit) return "depth";
    for (const item of Array.isArray(value) ? value : Object.values(value)) pending.push([item, depth + 1]);
  }
  return overBytes(JSON.stringify(record), sizeLimit) ? "size" : null;
}
