// The page's one script. The page loads it as a classic script from inside the wrapper element,
// where it starts the application: a module graph costs every window's start far more in the web
// view than the same code as one classic script.
import "./styles/page.css";
import { mount } from "svelte";
import Layout from "./app/Layout.svelte";
import { routes } from "./app/app";
import { handleError } from "./app/error_hook";
import { resolveRoute, type AppModule } from "./app/router";

function start(app: AppModule, target: Element): void {
  const resolved = resolveRoute(app, window.location.pathname);
  try {
    mount(Layout, { target, props: "page" in resolved ? { page: resolved.page } : { error: resolved.error } });
  } catch (e) {
    const error = handleError(e);
    target.replaceChildren();
    mount(Layout, { target, props: { error } });
  }
}

const wrapper = document.currentScript?.parentElement;
if (wrapper) start({ routes }, wrapper);
