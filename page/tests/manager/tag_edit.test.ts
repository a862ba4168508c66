import { describe, expect, test } from "vitest";
import { editTags, tagCandidates, type TagMode } from "../../manager/tag_edit";

describe("editTags", () => {
  test.each<[string, string[] | undefined, string[], TagMode, string[]]>([
    ["merge keeps the note's order, then the new tags in chosen order", ["a"], ["b", "a"], "merge", ["a", "b"]],
    ["merge into a note without tags", undefined, ["b", "a"], "merge", ["b", "a"]],
    ["merge compares exactly, case included", ["Photo"], ["photo"], "merge", ["Photo", "photo"]],
    ["remove keeps the order of what stays", ["a", "b", "c"], ["a", "c"], "remove", ["b"]],
    ["remove of a tag the note lacks leaves it as it was", ["x", "y"], ["z"], "remove", ["x", "y"]],
    ["remove from a note without tags gives an empty list", undefined, ["z"], "remove", []],
    ["replace gives exactly the chosen tags", ["a", "b"], ["c"], "replace", ["c"]],
    ["replace on a note without tags", undefined, ["#x", "y"], "replace", ["#x", "y"]],
  ])("%s", (_what, current, chosen, mode, result) => {
    const before = current ? [...current] : undefined;
    expect(editTags(current, chosen, mode)).toEqual(result);
    expect(current).toEqual(before);
  });
});

describe("tagCandidates", () => {
  const all = ["Photo", "photos", "仕事", "旅 行", "work"];
  test.each<[string, string[]]>([
    ["", all],
    ["   ", all],
    ["PHO", ["Photo", "photos"]],
    ["s", ["photos"]],
    [" 行", ["旅 行"]],
    ["旅 ", ["旅 行"]],
    ["行 ", []],
    ["none", []],
  ])("typed %j", (typed, result) => {
    expect(tagCandidates(all, typed)).toEqual(result);
  });
});
