// The part of a text note's preview markup that its row's small box can show. The web view lays
// out every line of the text inside the box, seen or not, and a search that brings a dozen rows
// into view spent much of its layout on preview lines below the boxes. The text is cut where it
// certainly shows no more: each character is counted at the least width it can take, and the
// box holds no more than its lines' width of them.

/** NoteRow's preview: the 64 × 48 box less its padding of 3, in text of 7 px. */
const boxWidth = 58;
const boxHeight = 42;
const fontPx = 7;
/** A line is at least as high as its text (its line height is 1.1). */
const linesShown = Math.ceil(boxHeight / fontPx);
const widthShown = linesShown * boxWidth;

const noWidth = /[\p{Z}\p{C}\p{M}\s]/u;
// Ideographs and precomposed syllables fill their square in any font; kana, full-width forms and
// the CJK marks are narrowed by proportional fonts, never below half of it.
const square = /[\p{Script=Han}\uAC00-\uD7A3]/u;
const halfSquare = /[\u3000-\u303F\u3040-\u30FF\u31F0-\u31FF\uFE30-\uFE4F\uFF01-\uFF60\uFFE0-\uFFE6]/u;

/** The least width of a character in em: spaces hang at a line's end, and marks, joiners and
 * controls take none. */
export function leastAdvanceEm(ch: string): number {
  const code = ch.codePointAt(0) ?? 0;
  if (code < 0x80) return code <= 0x20 || code === 0x7f ? 0 : 0.1;
  if (noWidth.test(ch)) return 0;
  if (square.test(ch)) return 0.9;
  if (halfSquare.test(ch)) return 0.5;
  return 0.1;
}

// Smaller text would fit more lines into the box; its markup is kept whole.
function fontAtLeastBoxFont(el: HTMLElement): boolean {
  const size = el.style.fontSize;
  if (size === "") return true;
  const px = /^(\d+(?:\.\d+)?)px$/.exec(size);
  return px !== null && Number(px[1]) >= fontPx;
}

let parser: HTMLTemplateElement | null = null;

/** `markup` (cleaned preview markup) up to where its box shows no more, or whole when it all may show. */
export function previewVisiblePart(markup: string): string {
  parser ??= document.createElement("template");
  parser.innerHTML = markup;
  const root = parser.content;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  let width = 0;
  let cut: { text: Text; at: number } | null = null;
  walk: for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (node instanceof HTMLElement) {
      if (!fontAtLeastBoxFont(node)) break;
      continue;
    }
    const text = node as Text;
    let at = 0;
    for (const ch of text.data) {
      width += leastAdvanceEm(ch) * fontPx;
      if (width > widthShown) {
        cut = { text, at };
        break walk;
      }
      at += ch.length;
    }
  }
  let result = markup;
  if (cut !== null) {
    cut.text.data = cut.text.data.slice(0, cut.at);
    for (let node: Node = cut.text; node !== root; node = node.parentNode as Node)
      while (node.nextSibling) node.nextSibling.remove();
    result = parser.innerHTML;
  }
  parser.innerHTML = "";
  return result;
}
