import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { stubNativeBridge, type Handlers } from "./native_bridge_stub";

// The real page side of events over a stand-in for the native bridge, which stamps the sender.
let handlers: Handlers;

function deliver(event: string, payload: unknown, sender?: string): void {
  for (const h of handlers.values()) if (h.event === event) h.handler(event, payload, sender);
}

beforeEach(() => {
  handlers = stubNativeBridge(() => Promise.resolve(null));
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
