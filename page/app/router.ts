// The one route, "/": the address's query takes no part in routing, so every window reaches it.
import type { Component } from "svelte";
import type { PageError } from "./error_hook";

export interface AppModule {
  routes: Record<string, Component<any>>;
}

export type Resolved = { page: Component<any> } | { error: PageError };

/** The page of a path below the base path; "/" also answers for "/index.html". */
export function resolveRoute(app: AppModule, pathname: string, base = ""): Resolved {
  let path = pathname;
  if (base && path.startsWith(base)) path = path.slice(base.length);
  if (path === "" || path === "/index.html" || path === "/index") path = "/";
  if (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
  const page = Object.hasOwn(app.routes, path) ? app.routes[path] : undefined;
  if (page) return { page };
  return { error: { status: 404, message: "Not Found" } };
}
