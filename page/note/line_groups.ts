// A big note's lines grouped into blocks of the editing area, in the page only. The web view lays
// a block out by walking all its children, so one key in a note of 25,000 lines cost the walk of
// all of them (about 17 ms per layout, several layouts per key); in groups it walks one group and
// the list of groups. Every group is laid out like any block: the caret, the selection and the
// editing keys work on the note's real layout wherever they go.
// The groups have no attributes and are known by identity only, so the stored markup never
// carries them (editor_markup.ts leaves them out); a copy that an edit makes of one is an
// ordinary block.

/** Lines per group. */
export const linesPerGroup = 128;
/** Below this many top-level lines a note is left as it is. */
export const groupFromLines = 2 * linesPerGroup;

const groups = new WeakSet<Element>();

/** True for a grouping block of the editing area `area`. */
export function isLineGroup(el: Element, area: Element): boolean {
  return groups.has(el) && el.parentNode === area;
}

function isLine(node: Node): boolean {
  return node.nodeType === Node.ELEMENT_NODE && ((node as Element).tagName === "DIV" || (node as Element).tagName === "HR");
}

/**
 * Groups runs of top-level lines (blocks) of `area` into blocks of `linesPerGroup`; text and
 * inline elements between them stay where they are. Answers whether the area was grouped.
 */
export function groupLines(area: HTMLElement): boolean {
  const children = Array.from(area.childNodes);
  if (children.filter(isLine).length < groupFromLines) return false;
  const doc = area.ownerDocument;
  const out = doc.createDocumentFragment();
  let group: HTMLDivElement | null = null;
  let count = 0;
  for (const child of children) {
    if (!isLine(child)) {
      group = null;
      out.appendChild(child);
      continue;
    }
    if (!group || count === linesPerGroup) {
      group = doc.createElement("div");
      groups.add(group);
      out.appendChild(group);
      count = 0;
    }
    group.appendChild(child);
    count++;
  }
  area.appendChild(out);
  return true;
}
