// The tag editor's rules: which known tags it offers for a typed text, and what each of its three
// modes makes of a note's tags. Tags compare exactly, case included.

export type TagMode = "merge" | "remove" | "replace";

/** Every known tag while the text is blank; else those whose lower case holds the typed text's. */
export function tagCandidates(allTags: readonly string[], typed: string): string[] {
  if (typed.trim() === "") return [...allTags];
  const needle = typed.toLowerCase();
  return allTags.filter((tag) => tag.toLowerCase().includes(needle));
}

/** A note's tags after the editor's action: a new list, never the old one. */
export function editTags(current: readonly string[] | undefined, chosen: readonly string[], mode: TagMode): string[] {
  const tags = current ?? [];
  switch (mode) {
    case "merge":
      return [...tags, ...chosen.filter((tag) => !tags.includes(tag))];
    case "remove":
      return tags.filter((tag) => !chosen.includes(tag));
    case "replace":
      return [...chosen];
  }
}
