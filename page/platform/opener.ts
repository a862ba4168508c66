import { callOperation } from "./bridge";

/** Opens a web address with the default browser (http, https, mailto, tel). */
export function open_in_browser(url: string): Promise<void> {
  return callOperation("opener|open_url", { url });
}
/** Opens a file of the resource directory with its default program. */
export function open_with_default_program(path: string): Promise<void> {
  return callOperation("opener|open_path", { path });
}
