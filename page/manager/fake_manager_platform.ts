// The controller tests' fake platform, with what the manager uses besides: file drops and dialogs.
import { vi } from "vitest";
import { platform } from "../tests/controller/fake_platform";

export const dialogs = {
  shown: [] as { kind: "message" | "ask"; message: string }[],
  answer: true as boolean | Error,
  reset() {
    this.shown = [];
    this.answer = true;
  },
};

export const managerPlatform = {
  ...platform,
  on_file_drop: (handler: (drop: unknown) => void) => platform.listen_event("window:file-drop", (e) => handler(e.payload)),
  show_message_dialog: vi.fn(async (message: string) => {
    dialogs.shown.push({ kind: "message", message });
  }),
  show_ask_dialog: vi.fn(async (message: string) => {
    dialogs.shown.push({ kind: "ask", message });
    if (dialogs.answer instanceof Error) throw dialogs.answer;
    return dialogs.answer;
  }),
};
