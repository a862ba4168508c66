// The web process matches and loads a face the first time any of its pages lays out text in a
// type size and weight: a Japanese line at a size not laid out before costs 5-18 ms of font
// matching over the installed faces. The controller draws nothing, so the first manager paid for
// every size its styles name, about 100 ms before its first rows. The controller lays out a short
// line in each size and weight that the page's styles name, off screen, one at a time between
// other work; the faces then wait in the font cache that every page of the process shares.

/** Japanese, Latin, digits and the list's symbols: each may come from another face. */
export const warmupText = "あア亜 Aa1 ▶…✕・";

/** The first size of a `font-size` value in px, or null for a relative or keyword size. */
function pxSize(value: string): number | null {
  const m = /^(\d+(?:\.\d+)?)px$/.exec(value.trim());
  return m ? Number(m[1]) : null;
}

function collectRules(rules: CSSRuleList, sizes: Set<number>, weights: Set<string>): void {
  for (const rule of Array.from(rules)) {
    if (rule instanceof CSSStyleRule) {
      const size = pxSize(rule.style.fontSize);
      if (size !== null) sizes.add(size);
      const weight = rule.style.fontWeight.trim();
      if (weight !== "") weights.add(weight === "bold" ? "700" : weight === "normal" ? "400" : weight);
    }
    // @media, @supports and nested rules
    const inner = (rule as { cssRules?: CSSRuleList }).cssRules;
    if (inner) collectRules(inner, sizes, weights);
  }
}

/**
 * The fonts (CSS `font` shorthand fronts: weight and size) to warm: every px size the style
 * sheets name, the default one too, in each weight they name.
 */
export function styleFonts(sheets: Iterable<CSSStyleSheet>, defaultSize = 16): string[] {
  const sizes = new Set<number>([defaultSize]);
  const weights = new Set<string>(["400"]);
  for (const sheet of sheets) {
    try {
      collectRules(sheet.cssRules, sizes, weights);
    } catch {
      // a sheet of another origin cannot be read
    }
  }
  const fonts: string[] = [];
  for (const weight of weights) for (const size of sizes) fonts.push(`${weight} ${size}px`);
  return fonts;
}

/**
 * Lays out `warmupText` in each of the page's fonts, and once in its form controls, one a turn.
 * Returns a stop.
 */
export function warmPageFonts(doc: Document = document): () => void {
  const family = getComputedStyle(doc.body).fontFamily;
  const steps: (() => HTMLElement)[] = styleFonts(Array.from(doc.styleSheets)).map((front) => () => {
    const line = doc.createElement("div");
    line.style.font = `${front} ${family}`;
    line.textContent = warmupText;
    return line;
  });
  steps.push(() => {
    const controls = doc.createElement("div");
    const button = doc.createElement("button");
    button.textContent = warmupText;
    const input = doc.createElement("input");
    input.value = warmupText;
    const select = doc.createElement("select");
    select.append(new Option(warmupText));
    controls.append(button, input, select);
    return controls;
  });
  const box = doc.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position: fixed; left: -10000px; top: 0; visibility: hidden; pointer-events: none";
  let timer: ReturnType<typeof setTimeout> | null = null;
  const turn = () => {
    const step = steps.shift();
    if (!step) {
      box.remove();
      timer = null;
      return;
    }
    if (!box.isConnected) doc.body.append(box);
    const element = step();
    box.append(element);
    element.getBoundingClientRect(); // lays the line out now
    element.remove();
    timer = setTimeout(turn, 0);
  };
  timer = setTimeout(turn, 0);
  return () => {
    if (timer !== null) clearTimeout(timer);
    box.remove();
  };
}
