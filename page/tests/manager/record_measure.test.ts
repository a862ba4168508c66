import { describe, expect, test } from "vitest";
import { recordDepthLimit, recordSizeLimit, storeRefusal, utf8Length } from "../../manager/record_measure";
import { textNote } from "./reset";

/** A value nested `levels` deep: objects and lists by turns, a text at the bottom. */
function nested(levels: number, bottom: unknown = "x"): unknown {
  let value = bottom;
  for (let i = 0; i < levels; i++) value = i % 2 ? { deeper: value } : [value];
  return value;
}

const MiB = 1024 * 1024;

describe("what the store can take of one record", () => {
  test.each<[string, unknown, string | null]>([
    ["a plain text note", textNote("a", { contentHTML: "<p>メモ</p>", tags: ["t"] }), null],
    ["an extra field up to the depth limit", textNote("a", { future: nested(recordDepthLimit - 1) }), null],
    ["an extra field one level deeper", textNote("a", { future: nested(recordDepthLimit) }), "depth"],
    ["an extra field nested 600 levels", textNote("a", { future: nested(600) }), "depth"],
    ["a list nested 100,000 levels (deeper than the page's stack)", textNote("a", { future: nested(100_000) }), "depth"],
    ["a 5 MiB text, as the program writes them", textNote("a", { contentHTML: "a".repeat(5 * MiB) }), null],
    ["a 3 MiB text under an extra field", textNote("a", { future: { inner: ["b".repeat(3 * MiB)] } }), null],
  ])("%s", (_name, record, refusal) => {
    expect(storeRefusal(record)).toBe(refusal);
  });

  test("a record is as large as one message carries, less room for the message around it", () => {
    expect(recordSizeLimit).toBe(64 * MiB - 64 * 1024);
    // Measured against a smaller limit here: the same rule, without texts of 64 MiB.
    expect(storeRefusal(textNote("a", { contentHTML: "c".repeat(MiB) }), MiB)).toBe("size");
    expect(storeRefusal(textNote("a", { parts: Array(3).fill("c".repeat(MiB / 3)) }), MiB)).toBe("size");
    expect(storeRefusal(textNote("a", { parts: Array(3).fill("c".repeat(MiB / 4)) }), MiB)).toBeNull();
  });

  test("the record's size is its JSON's, escapes included", () => {
    // 400,000 quotes are 800,000 bytes once escaped.
    const quotes = '"'.repeat(400_000);
    expect(storeRefusal(textNote("a", { contentHTML: quotes }), MiB)).toBeNull();
    expect(storeRefusal(textNote("a", { contentHTML: quotes, caption: quotes }), MiB)).toBe("size");
  });

  test.each(["", "ascii", "é", "メモ", "😀", "a😀é中", "\ud800", "\udc00x"])("the UTF-8 length of %j", (text) => {
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});
