import { describe, expect, test } from "vitest";
import { recordDepthLimit, recordTextLimit, storeRefusal, utf8Length } from "../../manager/record_measure";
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
    ["a text of 1 MiB", textNote("a", { contentHTML: "a".repeat(recordTextLimit) }), null],
    ["a text of 1 MiB and one byte", textNote("a", { contentHTML: "a".repeat(recordTextLimit + 1) }), "text"],
    ["a 3 MiB text under an extra field", textNote("a", { future: { inner: ["b".repeat(3 * MiB)] } }), "text"],
    ["a text over 1 MiB in three-byte characters, nested", textNote("a", { future: [["あ".repeat(350_000)]] }), "text"],
    ["a field name over 1 MiB", textNote("a", { future: { ["k".repeat(recordTextLimit + 1)]: 1 } }), "text"],
    ["texts under the limit that add up over the record's size", textNote("a", { parts: Array(3).fill("c".repeat(MiB - 16)) }), "size"],
    ["a text at the limit with the other fields", textNote("a", { contentHTML: "d".repeat(recordTextLimit), caption: "e".repeat(1000) }), null],
  ])("%s", (_name, record, refusal) => {
    expect(storeRefusal(record)).toBe(refusal);
  });

  test("the record's size is its JSON's, escapes included", () => {
    // 800,000 quotes are 1.6 MB once escaped: within the text limit, over the record's size.
    const quotes = '"'.repeat(800_000);
    expect(storeRefusal(textNote("a", { contentHTML: quotes }))).toBeNull();
    expect(storeRefusal(textNote("a", { contentHTML: quotes, caption: quotes }))).toBe("size");
  });

  test.each(["", "ascii", "é", "メモ", "😀", "a😀é中", "\ud800", "\udc00x"])("the UTF-8 length of %j", (text) => {
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});
