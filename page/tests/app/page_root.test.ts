import { describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/svelte";
import Layout from "../../app/Layout.svelte";
import Throws from "./Throws.svelte";

describe("page root", () => {
  it("an error in the page shows the error page and goes to the console", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(Layout, { props: { page: Throws } });
    expect(container.querySelector("h1")?.textContent).toBe("500");
    expect(container.querySelector("p")?.textContent).toBe("broken page");
    expect(error).toHaveBeenCalledWith("page error", expect.any(Error));
    error.mockRestore();
  });
});
