import { expect, test } from "vitest";
import { geometryText, rowAgeText, youtubeListThumbUrl } from "../../manager/row_format";

test.each<[number, string]>([
  [0, "たった今"],
  [59_999, "たった今"],
  [60_000, "1分前"],
  [3_599_999, "59分前"],
  [3_600_000, "1時間前"],
  [86_399_999, "23時間前"],
  [86_400_000, "1日前"],
  [10 * 86_400_000 + 5, "10日前"],
  [-5_000, "たった今"],
])("an age of %i ms reads %s", (age, text) => {
  expect(rowAgeText(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text);
});

test.each<[{ x: number; y: number; w: number; h: number }, string]>([
  [{ w: 279.6, h: 200.4, x: 10.5, y: -3.2 }, "280×200 @ (11, -3)"],
  [{ w: 100, h: 50, x: -3.5, y: -0.5 }, "100×50 @ (-3, 0)"],
])("geometry %j", (g, text) => {
  expect(geometryText(g)).toBe(text);
});

test("a video id is one path segment of the still's address", () => {
  expect(youtubeListThumbUrl("abc_DEF-12")).toBe("https://i.ytimg.com/vi/abc_DEF-12/mqdefault.jpg");
  expect(youtubeListThumbUrl("../../x?y#z")).toBe("https://i.ytimg.com/vi/..%2F..%2Fx%3Fy%23z/mqdefault.jpg");
  expect(youtubeListThumbUrl("...")).toBe("https://i.ytimg.com/vi/.../mqdefault.jpg");
  for (const id of ["..", ".", "", 7, undefined]) expect(youtubeListThumbUrl(id)).toBeNull();
});

test("a row's preview is made from the start of a big note's markup, cut before a tag", async () => {
  const { previewMarkupLimit, previewMarkupOf } = await import("../../manager/note_text");
  const line = '<div><span style="color: red">付箋の一行です。</span></div>';
  const big = line.repeat(Math.ceil((2 * previewMarkupLimit) / line.length));
  const preview = previewMarkupOf(big);
  expect(preview.length).toBeLessThanOrEqual(previewMarkupLimit);
  expect(preview.length).toBeGreaterThan(previewMarkupLimit - line.length);
  expect(big.startsWith(preview)).toBe(true);
  expect(big[preview.length]).toBe("<");
  expect(previewMarkupOf(line)).toBe(line);
});

test("a row's title lays out no more of a big note's text than a line can show", async () => {
  const { rowTitleLimit, rowTitleOf } = await import("../../manager/note_text");
  expect(rowTitleOf("付箋".repeat(rowTitleLimit))).toBe("付箋".repeat(rowTitleLimit / 2));
  expect(rowTitleOf("短いメモ")).toBe("短いメモ");
});

test("a big note's row title comes from the start of its markup; markup whose start holds no text is read whole", async () => {
  const { noteRowTitle, previewMarkupLimit } = await import("../../manager/note_text");
  const textNote = (contentHTML: string) =>
    ({ id: "n", kind: "text", x: 0, y: 0, w: 1, h: 1, z: 1, createdAt: 1, updatedAt: 1, contentHTML }) as never;
  const filler = "<div>続き</div>".repeat(previewMarkupLimit / 8);
  expect(noteRowTitle(textNote("<div>最初の行</div>" + filler + "<div>最後</div>")).startsWith("最初の行続き")).toBe(true);
  const noTextFirst = `<img src="data:image/png;base64,${"A".repeat(previewMarkupLimit)}"><div>画像の後</div>`;
  expect(noteRowTitle(textNote(noTextFirst))).toBe("画像の後");
  expect(noteRowTitle(textNote("<div>短い</div>"))).toBe("短い");
});

test("search texts are warmed for every note but the big ones, which the search parses when it needs them", async () => {
  const { factsOf, warmMarkupLimit, worthWarming } = await import("../../manager/note_facts");
  const note = (contentHTML: unknown) =>
    ({ id: "n", kind: "text", x: 0, y: 0, w: 1, h: 1, z: 1, createdAt: 1, updatedAt: 1, contentHTML }) as never;
  expect(worthWarming(note("<div>小さい</div>"))).toBe(true);
  expect(worthWarming(note("x".repeat(warmMarkupLimit)))).toBe(true);
  expect(worthWarming(note("x".repeat(warmMarkupLimit + 1)))).toBe(false);
  expect(worthWarming(note(undefined))).toBe(true);
  // A big note's text is still there at once when the search asks for it.
  expect(factsOf(note("<div>大</div>" + "x".repeat(warmMarkupLimit))).search.startsWith("大x")).toBe(true);
});
