// The page's end of the native bridge. The shell injects `window.__PINORA__` into the top frame of
// every view before any page script runs; it carries the window label and the view's secret token.

export interface NativeBridge {
  readonly label: string;
  readonly origin: string;
  /** The secret path segment under which the page server shows local files. */
  readonly localFilePrefix: string;
  /** Sends one call; resolves with the JSON answer, rejects with the bare error text. */
  call(cmd: string, args: unknown): Promise<unknown>;
  /** Registers a handler for pushed events; returns its id. `sender` is the label of the window
   * that sent the event, absent for the native side's own. A promise the handler returns is
   * waited for where the native side waits (the exit request). */
  listen(event: string, handler: (event: string, payload: unknown, sender?: string) => unknown): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __PINORA__?: NativeBridge;
  }
}

export function bridge(): NativeBridge {
  const b = window.__PINORA__;
  if (!b) throw new Error("native bridge unavailable");
  return b;
}

/** Calls a plug-in or shell operation, such as "window|show". */
export function callOperation<T = unknown>(key: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().call(key, args) as Promise<T>;
}
