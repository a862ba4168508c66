// The markup of the editing area, read from the parts that changed. Every top-level node of the
// area keeps its serialised markup; a save serialises again only the nodes that the edits since
// the last save touched (a mutation observer tells which) and answers the change as one splice of
// the whole text. Typing in a note of megabytes so reads a few hundred bytes per save, not the
// whole area. Grouping blocks (line_groups.ts) are left out of the markup: it is the markup
// that the same lines would have without them.
import type { TextSplice } from "../controller/shared/note_types";

/** Elements that start and end a line by themselves; a group is left out only between two of them. */
const LINE_BLOCKS = new Set(["DIV", "HR", "P", "BLOCKQUOTE", "PRE", "UL", "OL", "LI", "TABLE", "H1", "H2", "H3", "H4", "H5", "H6"]);

/** Text as the markup serialiser writes it outside attributes. */
export function escapeMarkupText(text: string): string {
  return text.replace(/[&\u00a0<>]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&nbsp;"));
}

function isLineBlock(node: Node | null): boolean {
  return node !== null && node.nodeType === Node.ELEMENT_NODE && LINE_BLOCKS.has((node as Element).tagName);
}

/**
 * A group's markup: its content alone while it begins and ends with a line block (the lines then
 * are the same without it); otherwise, after an edit has put text at its edge, an ordinary block.
 */
function groupMarkup(group: Element): string {
  const inner = group.innerHTML;
  if (!group.firstChild || (isLineBlock(group.firstChild) && isLineBlock(group.lastChild))) return inner;
  return "<div>" + inner + "</div>";
}

/** The markup of one top-level node of the area, as the area's own serialisation writes it. */
export function markupOf(node: Node, isGroup: (el: Element) => boolean): string {
  switch (node.nodeType) {
    case Node.ELEMENT_NODE:
      return isGroup(node as Element) ? groupMarkup(node as Element) : (node as Element).outerHTML;
    case Node.TEXT_NODE:
      return escapeMarkupText((node as Text).data);
    case Node.COMMENT_NODE:
      return "<!--" + (node as Comment).data + "-->";
    default:
      return "";
  }
}

export class EditorMarkup {
  private nodes: Node[] = [];
  private parts: string[] = [];
  private length = 0;
  private readonly touched = new Set<Node>();
  private readonly observer: MutationObserver;

  constructor(
    private readonly area: HTMLElement,
    private readonly isGroup: (el: Element) => boolean,
  ) {
    this.observer = new MutationObserver((records) => this.note(records));
    this.observer.observe(area, { subtree: true, childList: true, characterData: true, attributes: true });
    this.reset();
  }

  /** Takes the area as it stands as the text the other windows hold. */
  reset(): void {
    this.observer.takeRecords();
    this.touched.clear();
    this.nodes = Array.from(this.area.childNodes);
    this.parts = this.nodes.map((n) => markupOf(n, this.isGroup));
    this.length = this.parts.reduce((sum, p) => sum + p.length, 0);
  }

  /** The whole markup as it stands; what changed before is taken as told. */
  whole(): string {
    this.take();
    return this.parts.join("");
  }

  /** The change since the last call as one splice of the text, or null when the markup is the same. */
  take(): TextSplice | null {
    this.note(this.observer.takeRecords());
    const next = Array.from(this.area.childNodes);
    const old = this.nodes;
    const same = (a: Node, b: Node) => a === b && !this.touched.has(b);
    let head = 0;
    while (head < old.length && head < next.length && same(old[head], next[head])) head++;
    let tail = 0;
    while (
      tail < old.length - head &&
      tail < next.length - head &&
      same(old[old.length - 1 - tail], next[next.length - 1 - tail])
    )
      tail++;
    this.touched.clear();
    if (head === old.length && head === next.length) return null;

    const middle = next.slice(head, next.length - tail).map((n) => markupOf(n, this.isGroup));
    const replaced = this.parts.slice(head, old.length - tail);
    let at = 0;
    for (let i = 0; i < head; i++) at += this.parts[i].length;
    const base = this.length;
    const remove = replaced.reduce((sum, p) => sum + p.length, 0);
    const insert = middle.join("");
    this.parts = [...this.parts.slice(0, head), ...middle, ...this.parts.slice(old.length - tail)];
    this.nodes = next;
    this.length = base - remove + insert.length;
    if (remove === insert.length && replaced.join("") === insert) return null;
    return { at, remove, insert, base };
  }

  disconnect(): void {
    this.observer.disconnect();
  }

  /** Marks the top-level nodes that the records touched. */
  private note(records: MutationRecord[]): void {
    for (const r of records) {
      let node: Node | null = r.target;
      if (node === this.area) continue; // its own children: found by comparing the node lists
      // A group's own attributes are not in the markup (its layout, its style): no edit.
      if (r.type === "attributes" && node.parentNode === this.area && this.isGroup(node as Element)) continue;
      while (node && node.parentNode !== this.area) node = node.parentNode;
      if (node) this.touched.add(node);
    }
  }
}
