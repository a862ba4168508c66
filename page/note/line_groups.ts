// A big note's lines grouped into blocks of the editing area, in the page only. The web view lays
// a block out by walking all its children, so one key in a note of 25,000 lines cost the walk of
// all of them (about 17 ms per layout, several layouts per key); in groups it walks one group and
// the list of groups. Groups that lie off screen are not laid out at all (`content-visibility`),
// which brings a 5 MiB note on screen in a fraction of a second instead of several seconds.
// The groups have no attributes and are known by identity only, so the stored markup never
// carries them (editor_markup.ts leaves them out); a copy that an edit makes of one is an
// ordinary block.

/** Lines per group: each key costs a little for every group, laid out or not (a box of its own
 * for the web view to place and paint past), and the text of the groups laid out (the first,
 * the last and the caret's, which the web view reads whole for the input method); in a 5 MiB
 * note of 25,000 lines 256 cost a key least (64 about 2 ms more, 512 about 10 ms more). */
export const linesPerGroup = 256;
/** Below this many top-level lines a note is left as it is. */
export const groupFromLines = 2 * linesPerGroup;

const groups = new WeakSet<Element>();

/** True for a grouping block of the editing area `area`. */
export function isLineGroup(el: Element, area: Element): boolean {
  return groups.has(el) && el.parentNode === area;
}

/** True for a line of the editing area: a block at its top level. */
export function isLine(node: Node): boolean {
  return node.nodeType === Node.ELEMENT_NODE && ((node as Element).tagName === "DIV" || (node as Element).tagName === "HR");
}

/**
 * The top-level nodes that `next` gives, in their order, with each run of lines put into groups
 * of `linesPerGroup` made in `doc`; text and inline elements between the runs stay by
 * themselves. Each call answers the next node or group, null at the end.
 */
export function inGroups(doc: Document, next: () => Node | null): () => Node | null {
  // The node taken from `next` and not yet given; undefined while none is.
  let ahead: Node | null | undefined;
  const peek = () => (ahead === undefined ? (ahead = next()) : ahead);
  return () => {
    const first = peek();
    ahead = undefined;
    if (!first || !isLine(first)) return first;
    const group = doc.createElement("div");
    groups.add(group);
    group.appendChild(first);
    for (let count = 1; count < linesPerGroup; count++) {
      const line = peek();
      if (!line || !isLine(line)) break;
      ahead = undefined;
      group.appendChild(line);
    }
    return group;
  };
}

export interface GroupLayout {
  /** Lays out at once the groups that hold these nodes, and those beside them: before an edit or
   * a jump that reaches them. Answers whether any was laid out only now. */
  near(nodes: readonly (Node | null)[]): boolean;
}

/**
 * Keeps the groups off screen unlaid, but lays out at once those that an edit or a jump reaches:
 * the web view's editing needs the lines laid out where it works (a jump to the end, or a
 * deletion into a group never laid out, lands in the wrong place). Nothing else is laid out
 * ahead: the web view hands the input method the rendered text of the whole editing area at
 * every key, so each group laid out for good costs every key its text.
 */
export function layOutWhereReached(area: HTMLElement): GroupLayout {
  const groups = Array.from(area.children).filter((el): el is HTMLElement => isLineGroup(el, area));
  const place = new Map<Node, number>(groups.map((g, i) => [g, i]));
  const laidOut = new Uint8Array(groups.length);
  const release = (i: number): boolean => {
    if (i < 0 || i >= groups.length || laidOut[i]) return false;
    laidOut[i] = 1;
    groups[i].style.setProperty("content-visibility", "visible");
    return true;
  };
  return {
    near(nodes) {
      let changed = false;
      for (let node of nodes) {
        while (node && node.parentNode !== area) node = node.parentNode;
        const i = node ? place.get(node) : undefined;
        if (i === undefined) continue;
        for (let j = i - 1; j <= i + 1; j++) changed = release(j) || changed;
      }
      if (changed) void area.offsetHeight;
      return changed;
    },
  };
}
