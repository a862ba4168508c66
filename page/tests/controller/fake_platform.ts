// A fake of the page's platform module for unit tests: an in-memory store, a command table,
// an event log and a set of window labels.
import { vi } from "vitest";
import { bindCommands } from "../../platform/commands";

type Handler = (e: { event: string; payload: unknown }) => void;

export const fake = {
  label: "controller" as string | null,
  store: new Map<string, unknown>(),
  saves: [] as { at: number; notes: any }[],
  commands: [] as { name: string; args: any }[],
  commandAnswers: new Map<string, (args: any) => unknown>(),
  emitted: [] as { to: string; event: string; payload: any }[],
  listeners: [] as { event: string; handler: Handler }[],
  windows: new Set<string>(),
  windowCalls: [] as { op: string; label: string; arg?: unknown }[],
  created: [] as { label: string; options: any }[],
  hotkeys: new Map<string, (e: any) => void>(),
  dialogAnswer: null as string | null,
  /** Closing a window removes it after this many awaited ticks. */
  reset() {
    this.label = "controller";
    this.store.clear();
    this.saves = [];
    this.commands = [];
    this.commandAnswers.clear();
    this.emitted = [];
    this.listeners = [];
    this.windows.clear();
    this.windowCalls = [];
    this.created = [];
    this.hotkeys.clear();
    this.dialogAnswer = null;
  },
  /** Delivers an event to this window's handlers, as the event bus does. */
  fire(event: string, payload?: unknown) {
    for (const l of this.listeners.filter((x) => x.event === event)) l.handler({ event, payload });
  },
  file(): any {
    return this.saves.length ? this.saves[this.saves.length - 1].notes : undefined;
  },
  cmd(name: string) {
    return this.commands.filter((c) => c.name === name);
  },
};

const clone = (v: unknown) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
const tick = () => Promise.resolve();

const invoke_command = vi.fn(async (name: string, args: any = {}) => {
  const a = clone(args);
  fake.commands.push({ name, args: a });
  await tick();
  const answer = fake.commandAnswers.get(name);
  if (answer) return answer(a);
  if (name === "close_note_window") fake.windows.delete("note-" + a.noteId);
  return null;
});

export const platform = {
  current_window: () => {
    if (fake.label === null) throw new Error("native bridge unavailable");
    return { label: fake.label };
  },
  invoke_command,
  commands: bindCommands(invoke_command),
  open_store: vi.fn(async (name: string) => ({ path: name })),
  store_get: vi.fn(async (_s: unknown, key: string) => clone(fake.store.get(key))),
  store_set: vi.fn(async (_s: unknown, key: string, value: unknown) => {
    fake.store.set(key, clone(value));
  }),
  store_save: vi.fn(async () => {
    fake.saves.push({ at: Date.now(), notes: clone(fake.store.get("notes")) });
  }),
  emit_to_all: vi.fn(async (event: string, payload?: unknown) => {
    fake.emitted.push({ to: "*", event, payload: clone(payload ?? null) });
  }),
  emit_to_window: vi.fn(async (label: string, event: string, payload?: unknown) => {
    fake.emitted.push({ to: label, event, payload: clone(payload ?? null) });
    if (!fake.windows.has(label)) throw new Error("no window " + label);
  }),
  listen_event: vi.fn(async (event: string, handler: Handler) => {
    const entry = { event, handler };
    fake.listeners.push(entry);
    return () => {
      fake.listeners = fake.listeners.filter((l) => l !== entry);
    };
  }),
  find_window_by_label: vi.fn(async (label: string) => (fake.windows.has(label) ? { label } : null)),
  list_windows: vi.fn(async () => [...fake.windows].map((label) => ({ label }))),
  create_web_window: vi.fn(async (label: string, options: unknown) => {
    fake.created.push({ label, options: clone(options) });
    if (fake.windows.has(label)) throw new Error("a window labelled " + label + " exists");
    fake.windows.add(label);
    return { label };
  }),
  ...Object.fromEntries(
    ["show_window", "hide_window", "close_window", "destroy_window", "unminimize_window", "focus_window"].map((op) => [
      op,
      vi.fn(async (w: { label: string }) => {
        fake.windowCalls.push({ op, label: w.label });
        if (op === "destroy_window") fake.windows.delete(w.label);
      }),
    ]),
  ),
  set_window_always_on_top: vi.fn(async (w: { label: string }, on: boolean) => {
    fake.windowCalls.push({ op: "always_on_top", label: w.label, arg: on });
  }),
  is_hotkey_registered: vi.fn(async (s: string) => fake.hotkeys.has(s)),
  register_hotkey: vi.fn(async (s: string, h: (e: any) => void) => {
    fake.hotkeys.set(s, h);
  }),
  unregister_hotkey: vi.fn(async (s: string) => {
    fake.hotkeys.delete(s);
  }),
  open_file_dialog: vi.fn(async () => fake.dialogAnswer),
  local_file_url: (p: string) => "http://127.0.0.1/local-file/x" + p,
};

/** Lets every pending promise chain run (fake timers do not block microtasks). */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
