import { callOperation } from "./bridge";

/** The text of the primary selection (what was last selected anywhere on the desktop). */
export function read_primary_selection_text(): Promise<string> {
  return callOperation<string>("clipboard|read_text", { selection: "primary" });
}
