import { mount } from "svelte";
import RootPage from "./RootPage.svelte";

mount(RootPage, { target: document.getElementById("app")! });
