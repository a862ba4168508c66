import { bridge, callOperation } from "./bridge";

export interface PageEvent<T = unknown> {
  event: string;
  payload: T;
  /** The label of the window that sent the event, stamped by the native side; absent for the
   * native side's own events. */
  sender?: string;
}
export type EventHandler<T = unknown> = (event: PageEvent<T>) => void;
export type Unlisten = () => void;

/** What an event's sender asks: the windows of the labels in `keep` get it kept (kept_events). */
function emitArgs(event: string, payload: unknown, keep?: readonly string[]): Record<string, unknown> {
  const args: Record<string, unknown> = { event, payload: payload ?? null };
  if (keep?.length) args.keep = keep;
  return args;
}

/** Sends an event to every window, the sender's included. */
export function emit_to_all(event: string, payload?: unknown, keep?: readonly string[]): Promise<void> {
  return callOperation("event|emit", emitArgs(event, payload, keep));
}

/** Sends an event to the windows of these labels, each once, in one message: a large payload
 * crosses to the native side once however many windows get it. */
export function emit_to_windows(labels: string[], event: string, payload?: unknown, keep?: readonly string[]): Promise<void> {
  return callOperation("event|emit_to", { targets: labels, ...emitArgs(event, payload, keep) });
}

/** Sends an event to the window of one label. */
export function emit_to_window(label: string, event: string, payload?: unknown): Promise<void> {
  return callOperation("event|emit_to", { target: label, event, payload: payload ?? null });
}

/** An event as its handlers get it: `sender` only where the native side stamped one. */
export function pageEvent<T>(event: string, payload: T, sender: string | undefined): PageEvent<T> {
  return typeof sender === "string" ? { event, payload, sender } : { event, payload };
}

/**
 * Listens to an event sent to this window, without asking the native side: whether this window
 * hears events at all was checked there once, as it was made. An event sent before is not seen.
 */
export async function listen_event<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const id = bridge().listen(event, (name, payload, sender) => handler(pageEvent(name, payload as T, sender)));
  return () => bridge().unlisten(id);
}

/** What the native side tells with the exit request. */
export interface ExitRequest {
  /** Key presses the window's view was handed since the page loaded; some may not have reached it yet. */
  keyPresses?: number;
}

/**
 * Runs `handler` when the program is about to end (tray quit, a termination signal). The end
 * waits for its promise, about a second at most.
 */
export async function on_exit_requested(handler: (request: ExitRequest) => Promise<void>): Promise<Unlisten> {
  const id = bridge().listen("app:exit-requested", (_name, payload) => handler((payload ?? {}) as ExitRequest));
  return () => bridge().unlisten(id);
}
