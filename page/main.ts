// The start module: the template's start script loads it together with the application module
// and starts the application in the wrapper element.
import "./styles/page.css";
import { mount } from "svelte";
import Layout from "./app/Layout.svelte";
import { handleError } from "./app/error_hook";
import { resolveRoute, type AppModule } from "./app/router";

interface StartConfig {
  base?: string;
}

declare global {
  interface Window {
    __pinora_start?: StartConfig;
  }
}

export function start(app: AppModule, target: Element): void {
  const base = window.__pinora_start?.base ?? "";
  const resolved = resolveRoute(app, window.location.pathname, base);
  try {
    mount(Layout, { target, props: "page" in resolved ? { page: resolved.page } : { error: resolved.error } });
  } catch (e) {
    const error = handleError(e);
    target.replaceChildren();
    mount(Layout, { target, props: { error } });
  }
}
