import { callOperation } from "./bridge";

export interface StoreHandle {
  readonly path: string;
  /** Where the store's file was set aside as unreadable when it was opened; told to one open only. */
  readonly setAside?: string;
}

export type StoreValueType = "array" | "object" | "string" | "number" | "boolean";

/**
 * Opens the store of a plain file name in the application data directory. `keyTypes`: what
 * those keys must hold for the file to be read at its first open; a file where one holds
 * something else is set aside, as an unreadable one is. `keyDefaults`: what those keys read as
 * when they hold another type than their default's (the file as it was is kept in a copy).
 */
export async function open_store(
  name: string,
  options: { keyTypes?: Record<string, StoreValueType>; keyDefaults?: Record<string, unknown> } = {},
): Promise<StoreHandle> {
  const answer = await callOperation<{ path: string; setAside: string | null }>("store|load", {
    path: name,
    keyTypes: options.keyTypes ?? {},
    keyDefaults: options.keyDefaults ?? {},
  });
  return answer.setAside ? { path: answer.path, setAside: answer.setAside } : { path: answer.path };
}
/** The value of a key, or undefined when the store has none. */
export async function store_get<T = unknown>(store: StoreHandle, key: string): Promise<T | undefined> {
  const [present, value] = await callOperation<[boolean, T]>("store|get", { path: store.path, key });
  return present ? value : undefined;
}
export function store_set(store: StoreHandle, key: string, value: unknown): Promise<void> {
  return callOperation("store|set", { path: store.path, key, value });
}
/**
 * One record of the list under `key` (an object with a text `id`): `record` takes the place of
 * the one of its id, or goes after the others; null removes it. Rejects, nothing changed, when
 * the key holds no list, or (removal) no such record.
 */
export function store_set_record(store: StoreHandle, key: string, id: string, record: object | null): Promise<void> {
  return callOperation("store|set_record", { path: store.path, key, id, record });
}
/** Sets fields of one record of the list under `key` (a null value removes the field); rejects when there is no such record. */
export function store_patch_record(store: StoreHandle, key: string, id: string, fields: Record<string, unknown>): Promise<void> {
  return callOperation("store|patch_record", { path: store.path, key, id, fields });
}
/**
 * Splices the text `field` of one record of the list under `key`: of its `base` UTF-16 units,
 * the `remove` from `at` on give way to `insert`. Rejects, nothing changed, when there is no
 * such text, it is not of `base` units, or a cut falls inside a character.
 */
export function store_splice_record(
  store: StoreHandle,
  key: string,
  id: string,
  field: string,
  splice: { at: number; remove: number; insert: string; base: number },
): Promise<void> {
  return callOperation("store|splice_record", { path: store.path, key, id, field, ...splice });
}
/**
 * Tells the store that the value meant for `key` never reached it (`why`: the failed set's
 * error): it keeps its older value, and its saves fail, the one at exit too, until the key is set.
 */
export function store_refused(store: StoreHandle, key: string, why: string): Promise<void> {
  return callOperation("store|set", { path: store.path, key, refused: why });
}
/** Writes the whole store to its file. */
export function store_save(store: StoreHandle): Promise<void> {
  return callOperation("store|save", { path: store.path });
}
