// Stored note markup comes back from the store and from import files, so it is outside input.
// It is reduced to what the text editor itself writes before it is shown as markup: parsed into a
// document of its own, where nothing runs or loads, and walked against an allowlist. What is left
// holds only ordinary HTML elements with plain text and checked attributes, which the editor
// reads back into the same tree.

/** The formatting elements the web view's bold, italic, underline and strike-through write. */
const FORMAT_TAGS = ["b", "strong", "i", "em", "u", "s", "strike"];
const ALLOWED_TAGS = new Set(["div", "br", "hr", "span", "a", "input", ...FORMAT_TAGS]);
const ALLOWED_STYLE = new Set(["font-size", "font-weight", "color", "background-color"]);
const LINK_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);
const HTML_NS = "http://www.w3.org/1999/xhtml";

// Dropped together with everything inside them: code and embedded content. Elements of another
// namespace (inside svg or math) go the same way.
const FORBID_CONTENTS = new Set([
  "script", "style", "template", "noscript", "noembed", "noframes", "xmp", "plaintext",
  "iframe", "frame", "frameset", "object", "embed", "applet", "img", "picture", "svg", "math",
  "video", "audio", "canvas", "source", "track", "link", "meta", "base", "head", "title",
]);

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

function isCheckbox(input: Element): boolean {
  return input.getAttribute("type")?.trim().toLowerCase() === "checkbox";
}

// A value that could close a comment or a raw-text element elsewhere is not kept.
const CLOSES_MARKUP = /((--!?|])>)|<\/(style|title|textarea)/i;

/**
 * Writes the element's style attribute anew from the allowed declarations that the style parser
 * kept, and nothing else: the stored text may hold declarations the parser skipped (an old
 * browser's expression() or behavior), which would otherwise ride along. False when none is left.
 */
function rebuildStyle(el: HTMLElement): boolean {
  const style = el.style;
  const kept: [string, string, string][] = [];
  for (let i = 0; i < style.length; i++) {
    const property = style.item(i);
    const value = style.getPropertyValue(property);
    if (ALLOWED_STYLE.has(property) && value !== "") kept.push([property, value, style.getPropertyPriority(property)]);
  }
  el.removeAttribute("style");
  for (const [property, value, priority] of kept) el.style.setProperty(property, value, priority);
  return el.style.length > 0;
}

/** Keeps the element's allowed attributes, trimmed, and of its style only the allowed properties. */
function cleanAttributes(el: HTMLElement, tag: string): void {
  for (const name of el.getAttributeNames()) {
    const value = (el.getAttribute(name) ?? "").trim();
    if (value !== el.getAttribute(name)) el.setAttribute(name, value);
    let keep = false;
    switch (name) {
      case "href":
        keep = tag === "a" && isAllowedLinkAddress(value);
        break;
      case "type":
      case "checked":
        keep = tag === "input";
        break;
      case "style":
        keep = rebuildStyle(el);
        break;
    }
    if (!keep || CLOSES_MARKUP.test(el.getAttribute(name) ?? "")) el.removeAttribute(name);
  }
}

/**
 * Cleans `node` in place; `inLink`: it lies inside a kept link. Answers how many nodes stand in its
 * place: none (it went), itself, or the content it gave up its place to, cleaned.
 */
function cleanNode(node: ChildNode, inLink: boolean): number {
  if (node.nodeType === Node.ELEMENT_NODE) {
    const el = node as HTMLElement;
    const tag = el.namespaceURI === HTML_NS ? el.localName : null;
    if (tag === null || FORBID_CONTENTS.has(tag) || (tag === "input" && !isCheckbox(el))) {
      el.remove();
      return 0;
    }
    if (!ALLOWED_TAGS.has(tag) || (tag === "a" && inLink)) {
      // Its content stays in its place; a link inside a link gives its text to the outer one.
      cleanChildren(el, inLink || tag === "a");
      const content = Array.from(el.childNodes);
      el.replaceWith(...content);
      return content.length;
    }
    cleanAttributes(el, tag);
    cleanChildren(el, inLink || tag === "a");
    return 1;
  }
  if (node.nodeType !== Node.TEXT_NODE) {
    node.parentNode?.removeChild(node); // comments, processing instructions
    return 0;
  }
  return 1;
}

/** Cleans the children of `parent` in place; `inLink`: they lie inside a kept link. */
function cleanChildren(parent: Node, inLink: boolean): void {
  for (let node = parent.firstChild; node; ) {
    const next = node.nextSibling;
    cleanNode(node, inLink);
    node = next;
  }
}

/**
 * The markup parsed as the body of a document of its own, which never runs its scripts nor loads
 * what its elements name. Set as the body's markup rather than parsed as a whole document: the
 * web view reads the markup of plain elements on a path of its own for that, in half the time (a
 * 5 MiB note: about 0.09 s against 0.2 s on two cores).
 */
function parsedBody(html: string): HTMLElement {
  const body = new DOMParser().parseFromString("<!doctype html><body>", "text/html").body;
  body.innerHTML = html;
  return body;
}

/** The stored markup reduced to the editor's own elements and attributes, as the body of a
 * document of its own. */
export function cleanContent(html: string): HTMLElement {
  const body = parsedBody(html);
  cleanChildren(body, false);
  return body;
}

/**
 * The top-level nodes of the stored markup, reduced as cleanContent reduces them, one per call and
 * each cleaned only as it is taken (null at the end): the first lines of a big note are shown
 * before the rest is cleaned. A node that is given has left the document it was parsed into.
 */
export function cleanedNodes(html: string): () => Node | null {
  const body = parsedBody(html);
  // Nodes at the front that are cleaned already: the content of an element that gave up its place.
  let cleanedAhead = 0;
  return () => {
    for (;;) {
      const node = body.firstChild;
      if (!node) return null;
      if (cleanedAhead > 0) {
        cleanedAhead--;
      } else {
        const standing = cleanNode(node, false);
        // It went, or gave its place to its content.
        if (body.firstChild !== node) {
          cleanedAhead = standing;
          continue;
        }
      }
      body.removeChild(node);
      return node;
    }
  };
}

/** The stored markup reduced to the editor's own elements and attributes, as markup text. */
export function cleanContentHTML(html: string): string {
  return cleanContent(html).innerHTML;
}
