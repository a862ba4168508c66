import createDOMPurify, { type DOMPurify } from "dompurify";

// Stored note markup comes back from the store and from import files, so it is outside input.
// It is reduced to what the text editor itself writes before it is shown as markup. DOMPurify
// parses it into a DOMParser document, where nothing runs or loads.

/** The formatting elements the web view's bold, italic, underline and strike-through write. */
const FORMAT_TAGS = ["b", "strong", "i", "em", "u", "s", "strike"];
const ALLOWED_TAGS = ["div", "br", "hr", "span", "a", "input", ...FORMAT_TAGS];
const ALLOWED_STYLE = new Set(["font-size", "font-weight", "color", "background-color"]);
const LINK_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

// Dropped together with everything inside them: code and embedded content.
const FORBID_CONTENTS = [
  "script", "style", "template", "noscript", "noembed", "noframes", "xmp", "plaintext",
  "iframe", "frame", "frameset", "object", "embed", "applet", "img", "picture", "svg", "math",
  "video", "audio", "canvas", "source", "track", "link", "meta", "base", "head", "title",
];

/**
 * True for an absolute web, mail or telephone address. The address is read the way the web view
 * reads a link (tabs and line breaks ignored, entities already decoded by the parser), so a
 * disguised script address is refused.
 */
export function isAllowedLinkAddress(address: string): boolean {
  try {
    return LINK_SCHEMES.has(new URL(address.trim()).protocol);
  } catch {
    return false;
  }
}

let purifier: DOMPurify | null = null;

function instance(): DOMPurify {
  if (purifier) return purifier;
  // An instance of our own, so the hooks below never reach other uses of DOMPurify.
  const p = createDOMPurify(window);
  p.addHook("uponSanitizeElement", (node, data) => {
    if (data.tagName === "input" && (node as Element).getAttribute("type")?.trim().toLowerCase() !== "checkbox") {
      node.parentNode?.removeChild(node);
    }
  });
  p.addHook("uponSanitizeAttribute", (node, data) => {
    const tag = node.nodeName.toLowerCase();
    switch (data.attrName) {
      case "href":
        data.keepAttr = tag === "a" && isAllowedLinkAddress(data.attrValue);
        break;
      case "type":
      case "checked":
        data.keepAttr = tag === "input";
        break;
      case "style": {
        const style = (node as HTMLElement).style;
        let changed = false;
        for (let i = style.length - 1; i >= 0; i--) {
          const name = style.item(i);
          if (!ALLOWED_STYLE.has(name)) {
            style.removeProperty(name);
            changed = true;
          }
        }
        if (style.length === 0) data.keepAttr = false;
        else if (changed) data.attrValue = style.cssText;
        break;
      }
    }
  });
  purifier = p;
  return p;
}

/** The stored markup reduced to the editor's own elements and attributes, as markup text. */
export function cleanContentHTML(html: string): string {
  return instance().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR: ["style", "href", "type", "checked"],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    FORBID_CONTENTS,
    KEEP_CONTENT: true,
  }) as string;
}
