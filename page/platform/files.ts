import { bridge, callOperation } from "./bridge";

export function read_text_from_file(path: string): Promise<string> {
  return callOperation("fs|read_text_file", { path });
}
export function write_text_to_file(path: string, contents: string): Promise<void> {
  return callOperation("fs|write_text_file", { path, contents });
}
/** The address under which the page may show a local file (inside the local-file scope). */
export function local_file_url(path: string): string {
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  return `${bridge().origin}/local-file/${bridge().localFilePrefix}${encoded}`;
}
/** A file of the program's resource directory; absolute names and ".." are refused. */
export function resolve_resource_path(name: string): Promise<string> {
  return callOperation("path|resolve_directory", { path: name, directory: "resource" });
}
/** The folder of the thumbnail files (the page tells its own thumbnails by it). */
export function thumbnail_directory(): Promise<string> {
  return callOperation("path|resolve_directory", { path: "", directory: "thumb" });
}
