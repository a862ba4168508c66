// The page's one script. The page loads it as a classic script from inside the wrapper element,
// where it starts the application: a module graph costs every window's start far more in the web
// view than the same code as one classic script. Every window shows the one page, whatever its
// address; the page picks the component of the window's role.
import "./styles/page.css";
import { mount } from "svelte";
import Layout from "./app/Layout.svelte";
import RootPage from "./RootPage.svelte";
import { handleError } from "./app/error_hook";

function start(target: Element): void {
  try {
    mount(Layout, { target, props: { page: RootPage } });
  } catch (e) {
    const error = handleError(e);
    target.replaceChildren();
    mount(Layout, { target, props: { error } });
  }
}

const wrapper = document.currentScript?.parentElement;
if (wrapper) start(wrapper);
