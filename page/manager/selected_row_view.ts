// When the list's viewport shrinks (the window gets smaller), the row the user last chose stays in
// view: the viewport keeps its top, so a row near its bottom would otherwise slip out of sight.

/** What the windowed list tells of its rows and its scroll. */
export interface RowViewport {
  getScrollOffset(): number;
  getItemOffset(index: number): number;
  getItemSize(index: number): number;
  scrollToIndex(index: number, opts?: { align?: "start" | "center" | "end" | "nearest" }): void;
}

/** The row of `index` was in view at the height `before`: it stays in view at `after`. */
export function keepRowInView(list: RowViewport, index: number, before: number, after: number): void {
  if (index < 0 || after >= before) return;
  const top = list.getItemOffset(index);
  const bottom = top + list.getItemSize(index);
  const offset = list.getScrollOffset();
  const wasInView = top < offset + before && bottom > offset;
  if (wasInView && bottom > offset + after) list.scrollToIndex(index, { align: "nearest" });
}

/** The selected row to keep in view: the one toggled last while it is selected, else the last added. */
export function chosenRow(selection: ReadonlySet<string>, anchor: string | null): string | null {
  if (anchor !== null && selection.has(anchor)) return anchor;
  let last: string | null = null;
  for (const id of selection) last = id;
  return last;
}
