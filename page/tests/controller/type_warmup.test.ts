import { afterEach, describe, expect, it, vi } from "vitest";
import { styleFonts, warmPageFonts } from "../../controller/type_warmup";

function sheetOf(css: string): CSSStyleSheet {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
  return style.sheet as CSSStyleSheet;
}

afterEach(() => {
  document.head.replaceChildren();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("styleFonts", () => {
  it("takes every px size and weight of the rules, nested ones too, with the default size", () => {
    const sheet = sheetOf(`
      .a { font-size: 12px; }
      .b { font-size: 11px; font-weight: 600; }
      .c { font-weight: bold; font-size: 1.2em; }
      @media (max-height: 560px) { .d { font-size: 10px; } }
    `);
    expect(styleFonts([sheet]).sort()).toEqual(
      ["400 16px", "400 12px", "400 11px", "400 10px", "600 16px", "600 12px", "600 11px", "600 10px",
        "700 16px", "700 12px", "700 11px", "700 10px"].sort(),
    );
  });
});

describe("warmPageFonts", () => {
  it("lays out one line a turn off screen and leaves nothing behind", () => {
    vi.useFakeTimers();
    sheetOf(".a { font-size: 12px; }");
    const laidOut: string[] = [];
    const spy = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      laidOut.push(this.style.font || this.tagName);
      return new DOMRect();
    });
    warmPageFonts();
    vi.advanceTimersByTime(0);
    expect(laidOut).toHaveLength(1);
    vi.runAllTimers();
    spy.mockRestore();
    // 16px and 12px in weight 400, then the form controls
    expect(laidOut).toHaveLength(3);
    expect(laidOut.slice(0, 2).every((font) => /^400 1[26]px/.test(font))).toBe(true);
    expect(document.body.children).toHaveLength(0);
  });
});
