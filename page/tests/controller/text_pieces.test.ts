import { describe, expect, test } from "vitest";
import { piecesAtMost, TextPieces } from "../../controller/shared/text_pieces";

describe("a text held in pieces", () => {
  test("any run of splices, past the joining of the pieces, gives the text the string itself gives", () => {
    let seed = 11;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % n);
    for (let run = 0; run < 20; run++) {
      let plain = "<div>付箋</div>".repeat(1 + random(20));
      const pieces = new TextPieces(plain);
      for (let k = 0; k < 3 * piecesAtMost; k++) {
        const at = random(plain.length + 1);
        const remove = random(Math.min(12, plain.length - at) + 1);
        const insert = ["", "x", "<div>新</div>"][random(3)];
        expect(pieces.splice({ at, remove, insert, base: plain.length })).toBe(true);
        plain = plain.slice(0, at) + insert + plain.slice(at + remove);
        const from = random(plain.length + 1);
        const to = from + random(plain.length - from + 1);
        expect(pieces.slice(from, to)).toBe(plain.slice(from, to));
        expect(pieces.charCodeAt(from)).toBe(plain.charCodeAt(from));
      }
      expect(pieces.text).toBe(plain);
    }
  });

  test.each([
    ["another length", { at: 0, remove: 0, insert: "x", base: 4 }],
    ["a cut inside a character", { at: 2, remove: 0, insert: "x", base: 5 }],
    ["a range past the end", { at: 4, remove: 2, insert: "", base: 5 }],
  ])("a splice of %s is not made", (_name, splice) => {
    // "a", a character of two units, "b" and "c", the "c" in a piece of its own.
    const pieces = new TextPieces("a\u{1F600}b");
    expect(pieces.splice({ at: 4, remove: 0, insert: "c", base: 4 })).toBe(true);
    const before = pieces.text;
    expect(pieces.splice(splice)).toBe(false);
    expect(pieces.text).toBe(before);
  });
});
