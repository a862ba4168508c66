import { expect, test } from "vitest";
import { splitColourAlpha } from "../../note/colour_alpha";

test.each([
  ["rgba(255, 250, 220, 0.96)", "rgb(255, 250, 220)", 0.96],
  ["rgba(255,250,220,50%)", "rgb(255, 250, 220)", 0.5],
  ["hsla(40, 100%, 90%, .5)", "hsl(40, 100%, 90%)", 0.5],
  ["rgb(10 20 30 / 0.25)", "rgb(10 20 30)", 0.25],
  ["oklch(0.9 0.05 90 / 40%)", "oklch(0.9 0.05 90)", 0.4],
  ["#ff000080", "#ff0000", 128 / 255],
  ["#f008", "#f00", 8 / 15],
  ["#ffeecc", "#ffeecc", 1],
  ["rgb(255, 128, 0)", "rgb(255, 128, 0)", 1],
  ["rgba(1, 2, 3, 1.5)", "rgb(1, 2, 3)", 1],
  ["transparent", "transparent", 0],
  ["lightyellow", "lightyellow", 1],
  // What it cannot read stays as it is, at full alpha.
  ["rgba(1, 2, 3, calc(0.5))", "rgba(1, 2, 3, calc(0.5))", 1],
  ["color-mix(in srgb, red 50%, transparent)", "color-mix(in srgb, red 50%, transparent)", 1],
  ["#ff00", "#ff0", 0],
])("%s: %s at %d", (colour, opaque, alpha) => {
  const split = splitColourAlpha(colour);
  expect(split.opaque).toBe(opaque);
  expect(split.alpha).toBeCloseTo(alpha, 6);
});
