import { bridge } from "./bridge";

/**
 * Calls one of the program's own commands. Resolves with its JSON answer, rejects with the error
 * text. Raw bytes (a Uint8Array or ArrayBuffer) may stand in place of the argument object.
 */
export function invoke_command<T = unknown>(
  name: string,
  args: Record<string, unknown> | Uint8Array | ArrayBuffer = {},
): Promise<T> {
  return bridge().call(name, args) as Promise<T>;
}
