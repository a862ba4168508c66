import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, settle } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";

const note = textNote;
let page: ManagerPage;

beforeEach(async () => {
  page = await freshManager();
});

describe("tag and folder lists", () => {
  test("tags: a set, in code-unit order (upper case before lower, Latin before Japanese)", () => {
    const notes = [note("a", { tags: ["photo", "Photo", "旅"] }), note("b", {}), note("c", { tags: ["B", "a", "photo"] })];
    expect(page.collectAllTags(notes)).toEqual(["B", "Photo", "a", "photo", "旅"]);
  });

  test("folders: the stored ones and those notes name, once each, in code-unit order", () => {
    const notes = [note("a", { folder: "仕事" }), note("b", { folder: "" }), note("c", { folder: "Zoo" }), note("d", { folder: "apple" })];
    expect(page.collectAllFolders(["apple", "Empty", "仕事"], notes)).toEqual(["Empty", "Zoo", "apple", "仕事"]);
  });

  test("a stored value that is not a list reads as no folders", async () => {
    fake.store.set("folders", { a: 1 });
    await page.loadFolderList();
    expect(page.folderList.list).toEqual([]);
  });
});

describe("addFolder and removeFolder", () => {
  test.each<[string, string[], string[], boolean]>([
    ["  Trip  ", ["b"], ["Trip", "b"], true],
    ["b", ["b"], ["b"], false],
    ["   ", ["b"], ["b"], false],
    ["B", ["b"], ["B", "b"], true],
  ])("adding %j to %j", async (name, before, after, saved) => {
    page.folderList.list = before;
    page.addFolder(name);
    await settle();
    expect(page.folderList.list).toEqual(after);
    expect(fake.store.get("folders")).toEqual(saved ? after : undefined);
  });

  test("removing is exact and saves", async () => {
    page.folderList.list = ["Trip", "b"];
    page.removeFolder("trip");
    await settle();
    expect(fake.store.get("folders")).toBeUndefined();
    page.removeFolder("Trip");
    await settle();
    expect(fake.store.get("folders")).toEqual(["b"]);
  });
});

describe("creating a folder from the sidebar", () => {
  test("trims, adds and shows the folder; a known name only switches to it", () => {
    const view = new page.LibraryView();
    page.createFolder(view, "  旅行 ");
    expect(page.folderList.list).toEqual(["旅行"]);
    expect(view.folderFilter).toEqual({ folder: "旅行" });
    view.folderFilter = null;
    page.createFolder(view, "旅行");
    expect(page.folderList.list).toEqual(["旅行"]);
    expect(view.folderFilter).toEqual({ folder: "旅行" });
  });

  test.each(["__all__", " __unsorted__ "])("the fixed entries' name %j is refused with a message", async (name) => {
    const view = new page.LibraryView();
    page.createFolder(view, name);
    await settle();
    expect(page.folderList.list).toEqual([]);
    expect(view.folderFilter).toBeNull();
    expect(fake.dialogs).toEqual([{ kind: "message", message: `「${name.trim()}」はフォルダ名に使えません` }]);
  });
});

describe("deleting a folder", () => {
  test.each<[string, boolean | Error]>([
    ["no", false],
    ["a failing dialog", new Error("no display")],
  ])("answered %s changes nothing", async (_what, answer) => {
    fake.askAnswer = answer;
    page.noteList.list = [note("a", { folder: "F" })];
    page.folderList.list = ["F"];
    const view = new page.LibraryView();
    view.folderFilter = { folder: "F" };
    await page.deleteFolderAsked(view, "F");
    expect(page.noteList.list[0].folder).toBe("F");
    expect(page.folderList.list).toEqual(["F"]);
    expect(view.folderFilter).toEqual({ folder: "F" });
  });

  test("yes: its notes lose their folder everywhere, the folder goes, and so does the filter", async () => {
    page.noteList.list = [note("a", { folder: "F" }), note("b", { folder: "G" }), note("c", { folder: "F" })];
    page.folderList.list = ["F"];
    const view = new page.LibraryView();
    view.folderFilter = { folder: "F" };
    await page.deleteFolderAsked(view, "F");
    expect(fake.dialogs).toEqual([{ kind: "ask", message: "フォルダ「F」を削除する? (中のノートは未分類化)" }]);
    expect(page.noteList.list.map((n) => n.folder)).toEqual([undefined, "G", undefined]);
    expect("folder" in page.noteList.list[0]).toBe(false);
    await settle();
    const sent = fake.emitted.filter((e) => e.event === "pn:note-content-updated");
    expect(sent.map((e) => [e.payload.noteId, e.payload.patch])).toEqual([
      ["a", { folder: null }],
      ["c", { folder: null }],
    ]);
    expect(page.folderList.list).toEqual([]);
    expect(view.folderFilter).toBeNull();
    expect(view.allFolders).toEqual(["G"]);
  });
});

test("a note in a folder named like a fixed entry stays a folder's note", () => {
  page.noteList.list = [note("a", { folder: "__unsorted__" }), note("b", {})];
  const view = new page.LibraryView();
  view.folderFilter = { unsorted: true };
  expect(view.shown.map((n) => n.id)).toEqual(["b"]);
  view.folderFilter = { folder: "__unsorted__" };
  expect(view.shown.map((n) => n.id)).toEqual(["a"]);
});
