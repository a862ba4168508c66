import { bridge, callOperation } from "./bridge";
import { listen_event, type Unlisten } from "./events";

export interface WindowHandle {
  readonly label: string;
}

/** Options of a new window; sizes and positions in logical pixels. */
export interface WebWindowOptions {
  url: string;
  title?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  visible?: boolean;
  /** False: the window does not take the focus when it is shown (it still can later). */
  focus?: boolean;
  /** Files dropped onto the window reach `on_file_drop` (true unless false). */
  dragDropEnabled?: boolean;
  /** What shows where the page draws nothing; channels 0 to 255. */
  backgroundColor?: RgbaColor;
}

export type RgbaColor =
  | [number, number, number]
  | [number, number, number, number]
  | { red: number; green: number; blue: number; alpha?: number };

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}

/** The window this page runs in; its label is known before any page script runs. */
export function current_window(): WindowHandle {
  return { label: bridge().label };
}

export async function list_windows(): Promise<WindowHandle[]> {
  const labels = await callOperation<string[]>("window|get_all_windows");
  return labels.map((label) => ({ label }));
}

export async function find_window_by_label(label: string): Promise<WindowHandle | null> {
  const labels = await callOperation<string[]>("window|get_all_windows");
  return labels.includes(label) ? { label } : null;
}

/**
 * Creates a window with a web view showing `options.url` of the page. Resolves once the native
 * window and its view exist (before the new page has loaded); rejects with the creation error,
 * a label already in use included.
 */
export async function create_web_window(label: string, options: WebWindowOptions): Promise<WindowHandle> {
  await callOperation("webview|create_webview_window", { label, options });
  return { label };
}

const op = (name: string) => (w: WindowHandle) => callOperation<void>(`window|${name}`, { label: w.label });

export const show_window = op("show");
export const hide_window = op("hide");
/** Raises the window's close request, as a user's close does. */
export const close_window = op("close");
export const destroy_window = op("destroy");
export const unminimize_window = op("unminimize");
export const focus_window = op("set_focus");
/** Starts moving the window with the pressed primary button; rejects when it is not pressed. */
export const start_window_drag = op("start_dragging");

/** An edge or corner of a window, by compass direction. */
export type ResizeDirection = "North" | "South" | "East" | "West" | "NorthEast" | "NorthWest" | "SouthEast" | "SouthWest";
/** Starts resizing the window from `direction` with the pressed primary button; rejects when it is not pressed. */
export function start_window_resize_drag(w: WindowHandle, direction: ResizeDirection): Promise<void> {
  return callOperation("window|start_resize_dragging", { label: w.label, direction });
}

export function set_window_always_on_top(w: WindowHandle, on: boolean): Promise<void> {
  return callOperation("window|set_always_on_top", { label: w.label, value: on });
}
export function set_window_position(w: WindowHandle, x: number, y: number): Promise<void> {
  return callOperation("window|set_position", { label: w.label, x, y });
}
/** A size of the window in logical pixels. */
export interface LogicalSize {
  width: number;
  height: number;
}
/**
 * Asks for a size; answers the size the window took once the window manager has answered, or
 * after a while without an answer (a window manager may drop a request, or make it another size).
 */
export function set_window_size(w: WindowHandle, width: number, height: number): Promise<LogicalSize> {
  return callOperation("window|set_size", { label: w.label, width, height });
}
/** A rectangle of the window in logical pixels. */
export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}
/**
 * Draws the window's view at `alpha` (0 to 1), and at `unfadedAlpha` (1 unless given) inside the
 * `unfaded` rectangles. The window fades its picture itself, without a repaint of the page.
 */
export function set_window_fade(
  w: WindowHandle,
  fade: { alpha: number; unfadedAlpha?: number; unfaded?: WindowRect[] },
): Promise<void> {
  return callOperation("window|set_fade", { label: w.label, ...fade });
}
export function window_scale_factor(w: WindowHandle): Promise<number> {
  return callOperation("window|scale_factor", { label: w.label });
}

/** The window moved; the position in physical pixels. */
export function on_window_moved(handler: (p: PhysicalPosition) => void): Promise<Unlisten> {
  return listen_event<PhysicalPosition>("window:moved", (e) => handler(e.payload));
}
/** The window was resized; the size in physical pixels. */
export function on_window_resized(handler: (s: PhysicalSize) => void): Promise<Unlisten> {
  return listen_event<PhysicalSize>("window:resized", (e) => handler(e.payload));
}

export interface CloseRequest {
  preventDefault(): void;
}
/**
 * The window is asked to close (by the user, the window manager, `close_window` or a command).
 * Unless a handler prevents it, the window is destroyed once the handler has run. A window whose
 * page does not listen closes at once; one whose page does not take the request within a few
 * seconds is destroyed.
 */
export async function on_window_close_request(
  handler: (request: CloseRequest) => void | Promise<void>,
): Promise<Unlisten> {
  const label = bridge().label;
  return listen_event("window:close-requested", async () => {
    let prevented = false;
    await handler({ preventDefault: () => (prevented = true) });
    if (!prevented) await callOperation("window|destroy", { label });
  });
}

/** A stage of a file drag over this window's view; `paths` (absolute) only with "drop". */
export interface FileDrop {
  kind: "enter" | "over" | "leave" | "drop";
  paths: string[];
}

/** Files dragged over and dropped onto this window's view. */
export function on_file_drop(handler: (drop: FileDrop) => void): Promise<Unlisten> {
  return listen_event<FileDrop>("window:file-drop", (e) => handler(e.payload));
}
