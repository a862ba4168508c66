import { describe, expect, test } from "vitest";
import { leastAdvanceEm, previewVisiblePart } from "../../manager/preview_visible";

// The box shows 6 lines of 58 px in text of 7 px: 348 px of characters at their least widths.
const han = "漢".repeat(200);
const hanShown = Math.floor(348 / (0.9 * 7)); // 55

describe("the part of a preview that its box can show", () => {
  test("markup that may all show comes back as it was", () => {
    for (const markup of ["", "<div>Hi <b>there</b></div>", `<div>${"a".repeat(400)}</div>`, `<div>${"漢".repeat(hanShown)}</div>`])
      expect(previewVisiblePart(markup)).toBe(markup);
  });

  test("long text is cut where the box certainly shows no more, its elements closed, what follows dropped", () => {
    expect(previewVisiblePart(`<div><b>${han}</b>tail</div><div>next</div>`)).toBe(`<div><b>${"漢".repeat(hanShown)}</b></div>`);
    // Kana take at least half a square, other characters a tenth of one.
    expect(previewVisiblePart(`<div>${"か".repeat(300)}</div>`)).toBe(`<div>${"か".repeat(Math.floor(348 / 3.5))}</div>`);
    expect(previewVisiblePart("x".repeat(600))).toBe("x".repeat(Math.floor(348 / 0.7)));
  });

  test("spaces, line breaks, marks and joiners take no room: none of them brings the cut nearer", () => {
    const blank = " \n\t\u3000\u200b\u200d\u0301".repeat(300);
    expect(previewVisiblePart(`<div>${blank}</div>`)).toBe(`<div>${blank}</div>`);
    expect([" ", "\n", "\u0301", "\u200b", "\u3099", "\ufe0f", "\u{e0100}"].map(leastAdvanceEm)).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect(["漢", "한", "か", "カ", "、", "Ａ", "ｶ", "a", "😀", "ا"].map(leastAdvanceEm)).toEqual([0.9, 0.9, 0.5, 0.5, 0.5, 0.5, 0.1, 0.1, 0.1, 0.1]);
  });

  test("text smaller than the box's, or sized in another unit, fits more lines: that markup is kept whole", () => {
    for (const size of ["5px", "0.5em", "50%", "small"]) {
      const markup = `<div><span style="font-size: ${size};">${han}</span></div>`;
      expect(previewVisiblePart(markup)).toBe(markup);
    }
    expect(previewVisiblePart(`<div><span style="font-size: 20px;">${han}</span></div>`)).toBe(
      `<div><span style="font-size: 20px;">${"漢".repeat(hanShown)}</span></div>`,
    );
  });

  test("a cut never splits a character outside the basic plane", () => {
    const cut = previewVisiblePart("😀".repeat(600));
    expect(cut).toBe("😀".repeat(Math.floor(348 / 0.7)));
  });
});
