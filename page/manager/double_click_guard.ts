// The first click of a double-click on a row can move what lies under the pointer: it selects the
// row (or clears the last selected one), the bulk bar comes above the list (or goes) and the rows
// move. The second click would then land on another row, whose note would be brought forward, or
// on one of the bar's buttons. A press close in time and place to a press on a row is taken as a
// press on that row: its click and its double-click go there, and nothing else sees them.

/** GTK's default double-click time and distance. */
export const doubleClickMs = 400;
export const doubleClickDistance = 5;

export interface RowGestures {
  click(noteId: string, event: MouseEvent): void;
  doubleClick(noteId: string): void;
}

function rowOf(event: Event): string | null {
  const row = (event.target as Element | null)?.closest?.(".row") as HTMLElement | null;
  return row?.dataset.noteId ?? null;
}

/** Watches the presses of `target`'s page (capture phase); returns a stop. */
export function guardDoubleClicks(target: Window, rows: RowGestures): () => void {
  let first: { at: number; x: number; y: number; noteId: string } | null = null;
  let redirectedTo: string | null = null;

  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
  };
  const onDown = (e: PointerEvent) => {
    const noteId = rowOf(e);
    const second =
      first !== null &&
      e.timeStamp - first.at <= doubleClickMs &&
      Math.abs(e.clientX - first.x) <= doubleClickDistance &&
      Math.abs(e.clientY - first.y) <= doubleClickDistance;
    redirectedTo = second && first!.noteId !== noteId ? first!.noteId : null;
    first = !second && noteId !== null && e.button === 0 ? { at: e.timeStamp, x: e.clientX, y: e.clientY, noteId } : null;
    if (redirectedTo !== null) swallow(e);
  };
  // The redirected press is the second of a double-click, and its click is the double-click: the
  // web view sends no double-click for two presses on elements as far apart as a row and the bar.
  const onClick = (e: MouseEvent) => {
    if (redirectedTo === null) return;
    swallow(e);
    rows.click(redirectedTo, e);
    rows.doubleClick(redirectedTo);
  };
  const onDoubleClick = (e: MouseEvent) => {
    if (redirectedTo !== null) swallow(e);
  };
  const swallowRedirected = (e: Event) => {
    if (redirectedTo !== null) swallow(e);
  };
  target.addEventListener("pointerdown", onDown, true);
  target.addEventListener("mousedown", swallowRedirected, true);
  target.addEventListener("pointerup", swallowRedirected, true);
  target.addEventListener("mouseup", swallowRedirected, true);
  target.addEventListener("click", onClick, true);
  target.addEventListener("dblclick", onDoubleClick, true);
  return () => {
    target.removeEventListener("pointerdown", onDown, true);
    target.removeEventListener("mousedown", swallowRedirected, true);
    target.removeEventListener("pointerup", swallowRedirected, true);
    target.removeEventListener("mouseup", swallowRedirected, true);
    target.removeEventListener("click", onClick, true);
    target.removeEventListener("dblclick", onDoubleClick, true);
  };
}
