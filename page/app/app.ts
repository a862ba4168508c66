// The application's routes.
import RootPage from "../RootPage.svelte";
import type { AppModule } from "./router";

export const routes: AppModule["routes"] = { "/": RootPage };
