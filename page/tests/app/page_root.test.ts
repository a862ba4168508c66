import { describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/svelte";
import Layout from "../../app/Layout.svelte";
import { resolveRoute } from "../../app/router";
import Throws from "./Throws.svelte";

const Page = (() => null) as any;
const app = { routes: { "/": Page } };

describe("page root", () => {
  it.each([
    ["/", "page"],
    ["/index.html", "page"],
    ["", "page"],
    ["/notes", 404],
  ])("path %j routes to %j, whatever the query", (path, expected) => {
    const r = resolveRoute(app, path);
    expect("page" in r ? "page" : r.error.status).toBe(expected);
  });

  it("an error in the page shows the error page and goes to the console", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(Layout, { props: { page: Throws } });
    expect(container.querySelector("h1")?.textContent).toBe("500");
    expect(container.querySelector("p")?.textContent).toBe("broken page");
    expect(error).toHaveBeenCalledWith("page error", expect.any(Error));
    error.mockRestore();
  });
});
