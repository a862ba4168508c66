import { callOperation } from "./bridge";

export interface StoreHandle {
  readonly path: string;
}

export type StoreValueType = "array" | "object" | "string" | "number" | "boolean";

/**
 * Opens the store of a plain file name in the application data directory. `keyTypes`: what
 * those keys must hold for the file to be read at its first open; a file where one holds
 * something else is set aside, as an unreadable one is.
 */
export async function open_store(
  name: string,
  options: { keyTypes?: Record<string, StoreValueType> } = {},
): Promise<StoreHandle> {
  const path = await callOperation<string>("store|load", { path: name, keyTypes: options.keyTypes ?? {} });
  return { path };
}
/** The value of a key, or undefined when the store has none. */
export async function store_get<T = unknown>(store: StoreHandle, key: string): Promise<T | undefined> {
  const [present, value] = await callOperation<[boolean, T]>("store|get", { path: store.path, key });
  return present ? value : undefined;
}
export function store_set(store: StoreHandle, key: string, value: unknown): Promise<void> {
  return callOperation("store|set", { path: store.path, key, value });
}
/** Writes the whole store to its file. */
export function store_save(store: StoreHandle): Promise<void> {
  return callOperation("store|save", { path: store.path });
}
