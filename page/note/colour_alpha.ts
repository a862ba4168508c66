// Splits a CSS colour into its opaque form and its alpha, so that a faded note can draw its
// background opaque and leave the alpha to the window's fade.

export interface SplitColour {
  /** The colour without its alpha (the colour itself when it has none, or cannot be read). */
  opaque: string;
  /** From 0 to 1; 1 for a colour without alpha and for forms this does not read. */
  alpha: number;
}

const hexColour = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const functionalColour = /^(rgba?|hsla?|hwb|lab|lch|oklab|oklch)\(\s*(.*?)\s*\)$/i;

function alphaValue(text: string): number | null {
  const t = text.trim();
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(%?)$/i.exec(t);
  if (!m) return null;
  const v = Number(m[1]) / (m[2] ? 100 : 1);
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : null;
}

export function splitColourAlpha(colour: string): SplitColour {
  const c = colour.trim();
  const unread = { opaque: colour, alpha: 1 };
  if (c.toLowerCase() === "transparent") return { opaque: colour, alpha: 0 };
  if (hexColour.test(c)) {
    const digits = c.slice(1);
    if (digits.length === 4) return { opaque: `#${digits.slice(0, 3)}`, alpha: parseInt(digits[3], 16) / 15 };
    if (digits.length === 8) return { opaque: `#${digits.slice(0, 6)}`, alpha: parseInt(digits.slice(6), 16) / 255 };
    return unread;
  }
  const f = functionalColour.exec(c);
  if (!f) return unread;
  const name = f[1].toLowerCase();
  const slash = f[2].split("/");
  if (slash.length === 2) {
    const alpha = alphaValue(slash[1]);
    return alpha === null ? unread : { opaque: `${name}(${slash[0].trim()})`, alpha };
  }
  const parts = f[2].split(",");
  if (parts.length === 4 && /^(rgb|hsl)a?$/.test(name)) {
    const alpha = alphaValue(parts[3]);
    const base = name.replace(/a$/, "");
    return alpha === null ? unread : { opaque: `${base}(${parts.slice(0, 3).map((p) => p.trim()).join(", ")})`, alpha };
  }
  return unread;
}
