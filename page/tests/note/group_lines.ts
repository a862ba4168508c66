// A note's lines grouped in place, as the editing area holds them once a big note is filled in.
import { groupFromLines, inGroups, isLine } from "../../note/line_groups";

/** Groups runs of top-level lines of `area` as a fill does; answers whether the area was grouped. */
export function groupLines(area: HTMLElement): boolean {
  const children = Array.from(area.childNodes);
  if (children.filter(isLine).length < groupFromLines) return false;
  let i = 0;
  const take = inGroups(area.ownerDocument, () => children[i++] ?? null);
  const out = area.ownerDocument.createDocumentFragment();
  for (let node = take(); node; node = take()) out.appendChild(node);
  area.appendChild(out);
  return true;
}
