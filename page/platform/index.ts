// Everything the page asks of the desktop platform goes through this module, so that unit tests
// can replace it as a whole.
export * from "./commands";
export * from "./events";
export * from "./kept_events";
export * from "./windows";
export * from "./store";
export * from "./dialogs";
export * from "./files";
export * from "./opener";
export * from "./hotkey";
export * from "./clipboard";
