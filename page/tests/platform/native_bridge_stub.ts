import { vi } from "vitest";

// A stand-in for the native bridge's page object, over which the real page side of the bridge runs.
export type Handler = (event: string, payload: unknown, sender?: string) => unknown;
export type Handlers = Map<number, { event: string; handler: Handler }>;

/** Installs the stand-in with `call` as its channel; the handlers the page registers are returned. */
export function stubNativeBridge(call: (cmd: string, args: any) => Promise<unknown>): Handlers {
  const handlers: Handlers = new Map();
  let next = 1;
  vi.stubGlobal("__PINORA__", {
    label: "controller",
    call,
    listen: (event: string, handler: Handler) => {
      handlers.set(next, { event, handler });
      return next++;
    },
    unlisten: (id: number) => handlers.delete(id),
  });
  vi.resetModules();
  return handlers;
}
