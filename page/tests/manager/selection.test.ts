import { describe, expect, test } from "vitest";
import { selectAllState, toggleSelection } from "../../manager/selection";

const shown = ["a", "b", "c", "d", "e"];

describe("toggleSelection", () => {
  test.each<[string, string[], string | null, string, boolean, string[]]>([
    ["a click adds", [], null, "c", false, ["c"]],
    ["a click on a selected id removes it", ["c", "a"], "a", "c", false, ["a"]],
    ["Shift without an anchor toggles one", [], null, "c", true, ["c"]],
    ["Shift adds the range downwards", ["b"], "b", "d", true, ["b", "c", "d"]],
    ["Shift adds the range upwards, in list order", ["x"], "d", "b", true, ["x", "b", "c", "d"]],
    ["Shift keeps selected ids in their place and never deselects", ["d", "b"], "b", "d", true, ["d", "b", "c"]],
    ["Shift with an anchor not shown toggles one", ["c"], "gone", "c", true, []],
    ["Shift on an id not shown toggles it", [], "a", "hidden", true, ["hidden"]],
  ])("%s", (_what, before, anchor, id, extend, after) => {
    const selection = new Set(before);
    expect(toggleSelection(selection, anchor, id, extend, shown)).toBe(id);
    expect([...selection]).toEqual(after);
  });
});

test.each<[number, number, string]>([
  [0, 0, "empty"],
  [0, 3, "empty"],
  [2, 3, "mixed"],
  [3, 3, "checked"],
  [5, 3, "empty"],
])("%i selected of %i shown: %s", (selected, shownCount, state) => {
  expect(selectAllState(selected, shownCount)).toBe(state);
});
