// A fake of the page's platform module for unit tests: an in-memory store, a command table, a set
// of window labels, a record of what is sent and a log of every call in order. A test delivers
// events to this window's listeners as the shell would.
//
//   vi.mock("../../platform", () => import("../fake_platform"));
import { vi } from "vitest";
import { bindCommands } from "../platform/commands";
import type { EventHandler, PageEvent } from "../platform/events";

interface WindowRef {
  label: string;
}

export const fake = {
  /** This window's label; null: the shell gives none (reading it throws). */
  label: "controller" as string | null,
  scale: 1,
  /** The size a window takes when asked for one (logical pixels); null: the one asked for. */
  windowTakes: null as ((width: number, height: number) => { width: number; height: number }) | null,
  /** Every call, in order: "listen E", "emit E payload", "invoke name args", "show_window", ... */
  log: [] as string[],
  store: new Map<string, unknown>(),
  saves: [] as { at: number; notes: any }[],
  commands: [] as { name: string; args: any }[],
  commandAnswers: new Map<string, (args: any) => unknown>(),
  emitted: [] as { to: string; event: string; payload: any }[],
  listeners: [] as { event: string; handler: EventHandler }[],
  windows: new Set<string>(),
  windowCalls: [] as { op: string; label: string; arg?: unknown }[],
  created: [] as { label: string; options: any }[],
  hotkeys: new Map<string, (e: any) => void>(),
  dialogAnswer: null as string | null,
  /** The save dialog's answer: a path, or null (cancelled). */
  saveAnswer: null as string | null,
  /** Text files by path: what `read_text_from_file` reads and `write_text_to_file` writes. */
  files: new Map<string, string>(),
  /** Where the thumbnail files are. */
  thumbDir: "/home/u/.local/share/studio.kalvo.pinora/thumb",
  messages: [] as { message: string; options: any }[],
  exitHandlers: [] as ((request: { keyPresses?: number }) => Promise<void>)[],
  /** The program is about to end: what the native side waits for. */
  async exit(request: { keyPresses?: number } = {}) {
    await Promise.allSettled(this.exitHandlers.map((h) => h(request)));
  },
  /** Notices and questions shown, in order. */
  dialogs: [] as { kind: "message" | "ask"; message: string }[],
  /** Sets told to the store as never arrived. */
  refused: [] as { key: string; why: string }[],
  askAnswer: true as boolean | Error,
  /** Delivers an event to this window's listeners of that name, from the window `sender` if given. */
  fire(event: string, payload?: unknown, sender?: string) {
    const e = (sender === undefined ? { event, payload } : { event, payload, sender }) as PageEvent;
    for (const l of this.listeners.filter((x) => x.event === event)) l.handler(e);
  },
  listening(event: string): boolean {
    return this.listeners.some((l) => l.event === event);
  },
  /** The notes of the last file write. */
  file(): any {
    return this.saves.length ? this.saves[this.saves.length - 1].notes : undefined;
  },
  cmd(name: string) {
    return this.commands.filter((c) => c.name === name);
  },
};

/** A fresh fake for a page in a window of `label`; every fake function back to its own behaviour. */
export function resetFake(label: string | null = "controller"): void {
  fake.label = label;
  fake.scale = 1;
  fake.windowTakes = null;
  fake.log.length = 0;
  fake.store.clear();
  fake.saves = [];
  fake.commands = [];
  fake.commandAnswers.clear();
  fake.emitted = [];
  fake.listeners = [];
  keptSeq = 0;
  fake.windows.clear();
  fake.windowCalls = [];
  fake.created = [];
  fake.hotkeys.clear();
  fake.dialogAnswer = null;
  fake.saveAnswer = null;
  fake.files.clear();
  fake.thumbDir = "/home/u/.local/share/studio.kalvo.pinora/thumb";
  fake.messages = [];
  fake.exitHandlers = [];
  fake.dialogs = [];
  fake.refused = [];
  fake.askAnswer = true;
  vi.resetAllMocks();
}

/** Lets every pending promise chain run (fake timers do not hold back microtasks). */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

const clone = (v: unknown) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

export const current_window = (): WindowRef => {
  if (fake.label === null) throw new Error("native bridge unavailable");
  return { label: fake.label };
};

export const invoke_command = vi.fn(async (name: string, args: any = {}) => {
  const a = clone(args);
  fake.log.push(`invoke ${name} ${JSON.stringify(a)}`);
  fake.commands.push({ name, args: a });
  await settle(1);
  const answer = fake.commandAnswers.get(name);
  if (answer) return answer(a);
  if (name === "close_note_window") fake.windows.delete("note-" + a.noteId);
  return null;
});
export const commands = bindCommands(invoke_command);

export const open_store = vi.fn(async (name: string): Promise<{ path: string; setAside?: string }> => ({ path: name }));
export const store_get = vi.fn(async (_s: unknown, key: string) => clone(fake.store.get(key)));
export const store_set = vi.fn(async (_s: unknown, key: string, value: unknown) => {
  fake.store.set(key, clone(value));
});
/** The list under `key` and the place of the record `id` in it, as the native store finds them. */
function storedRecord(key: string, id: string): { list: Record<string, unknown>[]; index: number } {
  const list = fake.store.get(key);
  if (!Array.isArray(list)) throw `"${key}" holds no list`;
  return { list, index: list.findIndex((r) => r && typeof r === "object" && r.id === id) };
}
export const store_set_record = vi.fn(async (_s: unknown, key: string, id: string, record: object | null) => {
  const { list, index } = storedRecord(key, id);
  if (record === null) {
    if (index < 0) throw `"${key}" holds no record ${id}`;
    list.splice(index, 1);
  } else if (index < 0) list.push(clone(record));
  else list[index] = clone(record);
});
export const store_patch_record = vi.fn(async (_s: unknown, key: string, id: string, fields: Record<string, unknown>) => {
  const { list, index } = storedRecord(key, id);
  if (index < 0) throw `"${key}" holds no record ${id}`;
  for (const [name, value] of Object.entries(clone(fields)))
    if (name === "id") continue;
    else if (value === null) delete list[index][name];
    else list[index][name] = value;
});
export const store_splice_record = vi.fn(
  async (_s: unknown, key: string, id: string, field: string, splice: { at: number; remove: number; insert: string; base: number }) => {
    const { list, index } = storedRecord(key, id);
    const text = index < 0 ? undefined : list[index][field];
    if (typeof text !== "string" || text.length !== splice.base) throw `the splice of "${field}" of record ${id} was made from another text`;
    list[index][field] = text.slice(0, splice.at) + splice.insert + text.slice(splice.at + splice.remove);
  },
);
export const store_refused = vi.fn(async (_s: unknown, key: string, why: string) => {
  fake.refused.push({ key, why });
});
export const store_save = vi.fn(async () => {
  fake.saves.push({ at: Date.now(), notes: clone(fake.store.get("notes")) });
});

export const emit_to_all = vi.fn(async (event: string, payload?: unknown, _keep?: readonly string[]) => {
  fake.log.push(`emit ${event} ${JSON.stringify(payload ?? null)}`);
  fake.emitted.push({ to: "*", event, payload: clone(payload ?? null) });
});
export const emit_to_windows = vi.fn(async (labels: string[], event: string, payload?: unknown, _keep?: readonly string[]) => {
  fake.log.push(`emit_to ${labels.join(",")} ${event} ${JSON.stringify(payload ?? null)}`);
  fake.emitted.push({ to: labels.join(","), event, payload: clone(payload ?? null) });
});
export const emit_to_window = vi.fn(async (label: string, event: string, payload?: unknown) => {
  fake.log.push(`emit_to ${label} ${event} ${JSON.stringify(payload ?? null)}`);
  fake.emitted.push({ to: label, event, payload: clone(payload ?? null) });
  if (!fake.windows.has(label)) throw new Error("no window " + label);
});
export const listen_event = vi.fn(async (event: string, handler: EventHandler) => {
  fake.log.push(`listen ${event}`);
  const entry = { event, handler };
  fake.listeners.push(entry);
  return () => {
    fake.listeners = fake.listeners.filter((l) => l !== entry);
  };
});

/** Kept events reach this window through `fire(KEPT, {seq, event, sender?, payload})`, as the shell pushes them. */
export const KEPT = "app:kept";
let keptSeq = 0;
export const listen_kept_events = vi.fn(async (_names: readonly string[], handler: EventHandler) =>
  listen_event(KEPT, (e) => {
    const kept = e.payload as { seq: number; event: string; sender?: string; payload: unknown };
    if (kept.seq <= keptSeq) return;
    keptSeq = kept.seq;
    const { event, payload, sender } = kept;
    handler((sender === undefined ? { event, payload } : { event, payload, sender }) as PageEvent);
  }),
);
export const kept_events_mark = vi.fn(() => keptSeq);
export const kept_events_handled = vi.fn((mark: number) => {
  fake.log.push(`kept handled ${mark}`);
});

export const find_window_by_label = vi.fn(async (label: string) => (fake.windows.has(label) ? { label } : null));
export const list_windows = vi.fn(async () => [...fake.windows].map((label) => ({ label })));
export const create_web_window = vi.fn(async (label: string, options: unknown) => {
  // Refused as the native side refuses it, before anything is made.
  if (fake.windows.has(label)) throw new Error("a window with label `" + label + "` already exists");
  fake.created.push({ label, options: clone(options) });
  fake.windows.add(label);
  return { label };
});

/** A call on one window: logged ("name" or "name [args]") and recorded with its first argument. */
const windowOp = (op: string, after?: (w: WindowRef) => void) =>
  vi.fn(async (w: WindowRef, ...args: unknown[]) => {
    fake.log.push(args.length ? `${op} ${JSON.stringify(args)}` : op);
    fake.windowCalls.push(args.length ? { op, label: w.label, arg: args[0] } : { op, label: w.label });
    after?.(w);
  });
export const show_window = windowOp("show_window");
export const hide_window = windowOp("hide_window");
export const close_window = windowOp("close_window");
export const destroy_window = windowOp("destroy_window", (w) => fake.windows.delete(w.label));
export const unminimize_window = windowOp("unminimize_window");
export const focus_window = windowOp("focus_window");
export const start_window_drag = windowOp("start_window_drag");
export const set_window_always_on_top = windowOp("set_window_always_on_top");
export const start_window_resize_drag = windowOp("start_window_resize_drag");
export const set_window_fade = windowOp("set_window_fade");
export const set_window_position = windowOp("set_window_position");
/** Answers the size the window took: the one asked for, unless `fake.windowTakes` says another. */
const logWindowSize = windowOp("set_window_size");
export const set_window_size = vi.fn(async (w: WindowRef, width: number, height: number) => {
  await logWindowSize(w, width, height);
  return fake.windowTakes?.(width, height) ?? { width, height };
});
export const window_scale_factor = vi.fn(async () => fake.scale);

export const on_window_moved = (h: (p: unknown) => void) => listen_event("window:moved", (e) => h(e.payload));
export const on_window_resized = (h: (s: unknown) => void) => listen_event("window:resized", (e) => h(e.payload));
/** As the real one: the window is destroyed once the handler has run, unless it prevents that. */
export const on_window_close_request = (h: (r: { preventDefault(): void }) => void | Promise<void>) =>
  listen_event("window:close-requested", async () => {
    let prevented = false;
    await h({ preventDefault: () => (prevented = true) });
    if (!prevented) await destroy_window(current_window());
  });
export const on_file_drop = (h: (drop: { kind: string; paths: string[] }) => void) =>
  listen_event("window:file-drop", (e) => h(e.payload as { kind: string; paths: string[] }));
/** A notice: recorded (with its options in `messages`), answered at once. */
export const show_message_dialog = vi.fn(async (message: string, options: unknown = {}) => {
  fake.dialogs.push({ kind: "message", message });
  fake.messages.push({ message, options: clone(options) });
});
/** A question: recorded; answered by `fake.askAnswer` (an Error: the dialog fails). */
export const show_ask_dialog = vi.fn(async (message: string) => {
  fake.dialogs.push({ kind: "ask", message });
  if (fake.askAnswer instanceof Error) throw fake.askAnswer;
  return fake.askAnswer;
});

export const is_hotkey_registered = vi.fn(async (s: string) => fake.hotkeys.has(s));
export const register_hotkey = vi.fn(async (s: string, h: (e: any) => void) => {
  fake.hotkeys.set(s, h);
});
export const unregister_hotkey = vi.fn(async (s: string) => {
  fake.hotkeys.delete(s);
});
export const open_file_dialog = vi.fn(async (_options?: unknown) => fake.dialogAnswer);
export const save_file_dialog = vi.fn(async (_options?: unknown) => fake.saveAnswer);
/** A missing file rejects with the system's text, as the native side does. */
export const read_text_from_file = vi.fn(async (path: string) => {
  const text = fake.files.get(path);
  if (text === undefined) throw "No such file or directory";
  return text;
});
export const write_text_to_file = vi.fn(async (path: string, contents: string) => {
  fake.files.set(path, contents);
});
export const thumbnail_directory = vi.fn(async () => fake.thumbDir);
export const on_exit_requested = vi.fn(async (handler: (request: { keyPresses?: number }) => Promise<void>) => {
  fake.exitHandlers.push(handler);
  return () => {
    fake.exitHandlers = fake.exitHandlers.filter((h) => h !== handler);
  };
});
export const local_file_url = (p: string) => "http://127.0.0.1/local-file/x" + p;
export const resolve_resource_path = vi.fn(async (name: string) => "/resource/" + name);
export const open_with_default_program = vi.fn(async (path: string) => {
  fake.log.push(`open_path ${path}`);
});
export const open_in_browser = vi.fn(async (url: string) => {
  fake.log.push(`open_url ${url}`);
});
