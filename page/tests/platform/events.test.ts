import { afterEach, beforeEach, expect, test, vi } from "vitest";

// The real page side of events over a stand-in for the native bridge, which stamps the sender.
type Handler = (event: string, payload: unknown, sender?: string) => unknown;
let handlers: Map<number, { event: string; handler: Handler }>;

function deliver(event: string, payload: unknown, sender?: string): void {
  for (const h of handlers.values()) if (h.event === event) h.handler(event, payload, sender);
}

beforeEach(() => {
  handlers = new Map();
  let next = 1;
  vi.stubGlobal("__PINORA__", {
    label: "controller",
    call: () => Promise.resolve(null),
    listen: (event: string, handler: Handler) => {
      handlers.set(next, { event, handler });
      return next++;
    },
    unlisten: (id: number) => handlers.delete(id),
  });
  vi.resetModules();
});
afterEach(() => vi.unstubAllGlobals());

test("an event comes with the label of the window that sent it, none where the native side sent it", async () => {
  const { listen_event } = await import("../../platform/events");
  const seen: unknown[] = [];
  await listen_event("pn:x", (e) => seen.push(e));
  deliver("pn:x", { noteId: "n3" }, "note-n1");
  deliver("pn:x", "new_text");
  expect(seen).toEqual([
    { event: "pn:x", payload: { noteId: "n3" }, sender: "note-n1" },
    { event: "pn:x", payload: "new_text" },
  ]);
});
