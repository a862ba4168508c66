// The first start for a store file: the flag is set at once (so the welcome never comes twice,
// whatever the answer), and half a second later the user is offered the usage notes.
import { open_with_default_program, resolve_resource_path, show_ask_dialog } from "../platform";
import { isFirstLaunch } from "../store/note_file";
import { markFirstLaunchSeen } from "./manager_store.svelte";

export const welcomeDelayMs = 500;
export const readmeFileName = "README.txt";

async function offerReadme(): Promise<void> {
  const yes = await show_ask_dialog("使い方や機能一覧が書かれた README.txt を開きますか？", {
    title: "Pinora へようこそ",
    kind: "info",
    okLabel: "開く",
    cancelLabel: "後で",
  });
  if (!yes) return;
  await open_with_default_program(await resolve_resource_path(readmeFileName));
}

/**
 * Resolves once the flag is stored (rejects when the store fails); the question follows on its own
 * timer, which `cancel` stops (the manager closed first).
 */
export async function runFirstLaunchWelcome(): Promise<{ cancel(): void }> {
  if (!(await isFirstLaunch())) return { cancel() {} };
  await markFirstLaunchSeen();
  const timer = setTimeout(() => {
    offerReadme().catch((e) => console.warn("readme prompt failed", e));
  }, welcomeDelayMs);
  return { cancel: () => clearTimeout(timer) };
}
