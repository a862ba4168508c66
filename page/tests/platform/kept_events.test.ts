import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { stubNativeBridge, type Handlers } from "./native_bridge_stub";

// The real page side of kept events over a stand-in for the native bridge.
let handlers: Handlers;
let calls: { cmd: string; args: any }[];
let answerListen: (backlog: unknown) => void;

function push(seq: number, event = "e", payload: unknown = seq, sender?: string): void {
  const kept = sender === undefined ? { seq, event, payload } : { seq, event, sender, payload };
  for (const h of handlers.values()) if (h.event === "app:kept") h.handler("app:kept", kept);
}

beforeEach(() => {
  calls = [];
  handlers = stubNativeBridge((cmd, args) => {
    calls.push({ cmd, args });
    if (cmd === "event|listen") return new Promise((resolve) => (answerListen = resolve));
    return Promise.resolve(null);
  });
});
afterEach(() => vi.unstubAllGlobals());

test("what was kept before comes first, then what came meanwhile, each once and in the order sent", async () => {
  const { listen_kept_events, kept_events_mark } = await import("../../platform/kept_events");
  const seen: unknown[] = [];
  const listening = listen_kept_events(["a", "b", "c"], (e) => seen.push([e.event, e.payload]));
  // Sent while the backlog is on its way: 4 is in the backlog too, 6 is not.
  push(6, "b");
  push(4, "a");
  expect(seen).toEqual([]);
  answerListen([
    { seq: 3, event: "a", payload: 3 },
    { seq: 4, event: "a", payload: 4 },
  ]);
  const stop = await listening;
  push(6, "b");
  push(7, "c");
  expect(seen).toEqual([["a", 3], ["a", 4], ["b", 6], ["c", 7]]);
  expect(kept_events_mark()).toBe(7);
  expect(calls[0]).toEqual({ cmd: "event|listen", args: { event: "app:kept", names: ["a", "b", "c"] } });
  stop();
  push(8);
  expect(seen).toHaveLength(4);
});

test("a handled mark is told once, and never one below it", async () => {
  const { kept_events_handled } = await import("../../platform/kept_events");
  kept_events_handled(0);
  kept_events_handled(5);
  kept_events_handled(5);
  kept_events_handled(3);
  kept_events_handled(9);
  expect(calls).toEqual([
    { cmd: "event|unlisten", args: { event: "app:kept", handled: 5 } },
    { cmd: "event|unlisten", args: { event: "app:kept", handled: 9 } },
  ]);
});

test("a handler that throws is told of and the next event still comes", async () => {
  const { listen_kept_events } = await import("../../platform/kept_events");
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  const seen: unknown[] = [];
  const listening = listen_kept_events(["e"], (e) => {
    if (e.payload === 1) throw new Error("bad");
    seen.push(e.payload);
  });
  answerListen(null);
  await listening;
  push(1);
  push(2);
  expect(seen).toEqual([2]);
  expect(error).toHaveBeenCalledTimes(1);
  error.mockRestore();
});

test("a kept event comes with the label of the window that sent it, none where the native side sent it", async () => {
  const { listen_kept_events } = await import("../../platform/kept_events");
  const seen: unknown[] = [];
  const listening = listen_kept_events(["e"], (e) => seen.push(e));
  answerListen([{ seq: 1, event: "e", sender: "note-n1", payload: 1 }]);
  await listening;
  push(2, "e", 2, "manager");
  push(3, "e", 3);
  expect(seen).toEqual([
    { event: "e", payload: 1, sender: "note-n1" },
    { event: "e", payload: 2, sender: "manager" },
    { event: "e", payload: 3 },
  ]);
});
