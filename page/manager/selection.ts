// The manager's selection: note ids in the order they were added, and the anchor of a range.
export interface Selection {
  has(id: string): boolean;
  add(id: string): unknown;
  delete(id: string): unknown;
  readonly size: number;
}

/**
 * A click (extend false) toggles one id; a Shift+click (extend true) from a shown anchor adds the
 * whole range of shown ids between them. Returns the new anchor: the id.
 */
export function toggleSelection(
  selection: Selection,
  anchor: string | null,
  id: string,
  extend: boolean,
  shownIds: readonly string[],
): string {
  if (extend && anchor !== null) {
    const from = shownIds.indexOf(anchor);
    const to = shownIds.indexOf(id);
    if (from >= 0 && to >= 0) {
      for (let i = Math.min(from, to); i <= Math.max(from, to); i++) selection.add(shownIds[i]);
      return id;
    }
  }
  if (selection.has(id)) selection.delete(id);
  else selection.add(id);
  return id;
}

export type SelectAllState = "checked" | "mixed" | "empty";

/** The select-all box compares counts only. */
export function selectAllState(selectedCount: number, shownCount: number): SelectAllState {
  if (selectedCount === shownCount && shownCount > 0) return "checked";
  if (selectedCount > 0 && selectedCount < shownCount) return "mixed";
  return "empty";
}
