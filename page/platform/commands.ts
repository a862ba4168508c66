import { bridge } from "./bridge";

/** The stacking order of a window, as the native commands spell it. */
export type ZOrder = "top" | "normal" | "bottom";

/** One entry of the thumbnail folder. */
export interface ThumbEntry {
  name: string;
  id: string;
  kind: "file" | "folder" | "link" | "other";
  thumb: boolean;
}

/** Sends one call to the native side; resolves with its JSON answer, rejects with the error text. */
export type CommandInvoker = (name: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * The program's own commands, one typed function each (name, argument keys, answer), over any
 * invoker: the bridge here, a recording one in unit tests.
 */
export function bindCommands(invoke: CommandInvoker) {
  const call = <T>(name: string, args: Record<string, unknown> = {}) => invoke(name, args) as Promise<T>;
  return {
    /** Stacks the calling window. */
    set_window_z_order: (order: ZOrder) => call<void>("set_window_z_order", { order }),
    /** Lets pointer events of the calling window pass through (or not). */
    set_ignore_cursor_events: (ignore: boolean) => call<void>("set_ignore_cursor_events", { ignore }),
    set_z_order_all_notes: (order: ZOrder) => call<void>("set_z_order_all_notes", { order }),
    set_ignore_cursor_all_notes: (ignore: boolean) => call<void>("set_ignore_cursor_all_notes", { ignore }),
    set_all_notes_visibility: (visible: boolean) => call<void>("set_all_notes_visibility", { visible }),
    close_note_window: (noteId: string) => call<void>("close_note_window", { noteId }),
    /** Writes the thumbnail of a picture file; answers the thumbnail's path. */
    generate_image_thumb: (id: string, srcPath: string) => call<string>("generate_image_thumb", { id, srcPath }),
    /** Writes encoded thumbnail bytes (each 0 to 255); answers the thumbnail's path. */
    save_thumb_bytes: (id: string, bytes: number[], ext?: string) =>
      call<string>("save_thumb_bytes", ext === undefined ? { id, bytes } : { id, bytes, ext }),
    delete_thumb: (id: string) => call<void>("delete_thumb", { id }),
    path_exists: (path: string) => call<boolean>("path_exists", { path }),
    list_thumb_ids: () => call<string[]>("list_thumb_ids"),
    /** The thumbnail folder's entries; `thumb`: a file that deleting its id's thumbnail removes. */
    list_thumb_entries: () => call<ThumbEntry[]>("list_thumb_entries"),
    /** The thumbnail folder's size in bytes. */
    thumb_dir_size: () => call<number>("thumb_dir_size"),
    /** Lets the page show the file through its local-file address. */
    allow_asset_path: (path: string) => call<void>("allow_asset_path", { path }),
    update_tray_menu_label: (itemId: string, label: string) => call<void>("update_tray_menu_label", { itemId, label }),
    /** The work area of the monitor the calling window is on, in logical pixels. */
    monitor_work_area: () => call<{ x: number; y: number; width: number; height: number }>("monitor_work_area"),
  };
}

export type Commands = ReturnType<typeof bindCommands>;

/** The commands, sent through the native bridge. */
export const commands: Commands = bindCommands((name, args) => bridge().call(name, args));
