// A stand-in for the page's platform module in unit tests: records every call in order and lets
// a test deliver events as the shell would.
import { vi } from "vitest";
import { bindCommands } from "../platform/commands";
import type { EventHandler, PageEvent } from "../platform/events";

export const log: string[] = [];
const handlers = new Map<string, Set<EventHandler>>();
export const fake = { label: "note-n1", scale: 1 };

/** Delivers an event to this window's handlers of that name. */
export function fire(event: string, payload?: unknown): void {
  for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload } as PageEvent);
}

export function listening(event: string): boolean {
  return (handlers.get(event)?.size ?? 0) > 0;
}

/** Runs the microtasks that the page's asynchronous handlers queue. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export function resetFake(): void {
  log.length = 0;
  handlers.clear();
  fake.label = "note-n1";
  fake.scale = 1;
  vi.resetAllMocks();
}

const op = (name: string) =>
  vi.fn(async (...args: unknown[]) => {
    const rest = args.slice(1);
    log.push(rest.length ? `${name} ${JSON.stringify(rest)}` : name);
  });

export const listen_event = vi.fn(async (event: string, handler: EventHandler) => {
  log.push(`listen ${event}`);
  if (!handlers.has(event)) handlers.set(event, new Set());
  handlers.get(event)!.add(handler);
  return () => void handlers.get(event)?.delete(handler);
});
export const emit_to_all = vi.fn(async (event: string, payload?: unknown) => {
  log.push(`emit ${event} ${JSON.stringify(payload ?? null)}`);
});
export const emit_to_window = vi.fn(async (label: string, event: string, payload?: unknown) => {
  log.push(`emit_to ${label} ${event} ${JSON.stringify(payload ?? null)}`);
});
export const invoke_command = vi.fn(async (name: string, args?: unknown) => {
  log.push(`invoke ${name} ${JSON.stringify(args ?? {})}`);
  return null as unknown;
});
export const commands = bindCommands(invoke_command);
export const current_window = () => ({ label: fake.label });
export const window_scale_factor = vi.fn(async () => fake.scale);
export const show_window = op("show");
export const close_window = op("close");
export const destroy_window = op("destroy");
export const start_window_drag = op("drag");
export const set_window_position = op("position");
export const set_window_size = op("size");
export const set_window_always_on_top = op("always-on-top");

export const on_window_moved = (h: (p: unknown) => void) => listen_event("window:moved", (e) => h(e.payload));
export const on_window_resized = (h: (s: unknown) => void) => listen_event("window:resized", (e) => h(e.payload));
export const on_window_close_request = (h: (r: { preventDefault(): void }) => void | Promise<void>) =>
  listen_event("window:close-requested", async () => {
    let prevented = false;
    await h({ preventDefault: () => (prevented = true) });
    if (!prevented) log.push("destroy");
  });
export const on_file_drop = (h: (drop: { kind: string; paths: string[] }) => void) =>
  listen_event("window:file-drop", (e) => h(e.payload as { kind: string; paths: string[] }));
