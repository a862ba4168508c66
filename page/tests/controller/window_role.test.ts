import { beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake } from "../fake_platform";
import { freshPage, type Page } from "./reset";

function at(query: string) {
  window.history.replaceState(null, "", "/" + query);
}

describe("window role", () => {
  let page: Page;
  beforeEach(async () => {
    page = await freshPage();
  });

  it.each([
    // shell label, address query, role
    ["manager", "?noteId=abc", { kind: "manager" }],
    ["note-abc", "?role=manager", { kind: "note", noteId: "abc" }],
    ["note-", "", { kind: "note", noteId: "" }],
    ["main", "", { kind: "controller" }],
    ["Manager", "", { kind: "controller" }],
    ["managerX", "", { kind: "controller" }],
    ["controller", "?role=manager", { kind: "controller" }],
    [null, "?noteId=n%201", { kind: "note", noteId: "n 1" }],
    [null, "?noteId=&role=manager", { kind: "manager" }],
    [null, "", { kind: "controller" }],
    [null, "?role=other", { kind: "controller" }],
    ["", "?role=manager", { kind: "manager" }],
  ])("label %j with address %j", async (label, query, role) => {
    const { getWindowRole } = await freshPage(label);
    at(query);
    expect(getWindowRole()).toEqual(role);
  });

  it("is found once and kept, even when the address changes", async () => {
    const { getWindowRole, isManagerWindow, isNoteWindow, readWindowLabel } = await freshPage(null);
    at("?noteId=a");
    const first = getWindowRole();
    at("?role=manager");
    expect(getWindowRole()).toBe(first);
    expect(isNoteWindow()).toBe(true);
    expect(isManagerWindow()).toBe(false);
    expect(readWindowLabel()).toBe("manager");
  });

  it("a failing label read falls through to the address", () => {
    fake.label = null;
    at("?role=manager");
    expect(page.readWindowLabel()).toBe("manager");
  });
});
