import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, show_ask_dialog } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";

let page: ManagerPage;
let clean: typeof import("../../manager/thumb_cache_clean");

/** A thumbnail folder: entries by id (one per file), sizes; delete_thumb removes .webp/.png/.jpg files. */
function folder(entries: [string, string, number][], failing: string[] = []) {
  fake.commandAnswers.set("list_thumb_ids", () => entries.map(([id]) => id));
  fake.commandAnswers.set("thumb_dir_size", () => entries.reduce((sum, [, , size]) => sum + size, 0));
  fake.commandAnswers.set("delete_thumb", ({ id }) => {
    if (failing.includes(id)) throw "busy";
    entries = entries.filter(([i, ext]) => i !== id || !["webp", "png", "jpg"].includes(ext));
    return null;
  });
  return () => entries.map(([id, ext]) => id + "." + ext);
}

async function run() {
  const done = clean.cleanThumbCache();
  await vi.advanceTimersByTimeAsync(5000);
  await done;
}

beforeEach(async () => {
  page = await freshManager();
  clean = await import("../../manager/thumb_cache_clean");
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("cleanThumbCache", () => {
  test("the question's five lines; a no deletes nothing and shows nothing more", async () => {
    folder([["a", "webp", 2048], ["b", "webp", 1024]]);
    page.noteList.list = [textNote("a")];
    fake.askAnswer = false;
    await run();
    expect(fake.dialogs).toEqual([
      { kind: "ask", message: "サムネイルキャッシュ\n合計: 2 件 (3.0 KB)\n未使用 (孤立): 1 件\n\n孤立サムネを削除する?" },
    ]);
    expect(fake.cmd("delete_thumb")).toEqual([]);
  });

  test("only orphans go: never the thumbnail of a note of the manager's copy or of the store", async () => {
    const left = folder([
      ["live", "webp", 100],
      ["orphan", "webp", 300],
      ["animated", "gif", 500],
      ["sub", "dir", 0],
      ["stored", "png", 700],
      ["live", "png", 50],
    ]);
    page.noteList.list = [textNote("live")];
    // Made in another window a moment ago: only the store knows it yet.
    fake.store.set("notes", [textNote("live"), textNote("stored")]);
    await run();
    expect(fake.dialogs[0].message).toContain("合計: 6 件 (1.6 KB)\n未使用 (孤立): 3 件");
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["orphan", "animated", "sub"]);
    expect(left()).toEqual(["live.webp", "animated.gif", "sub.dir", "stored.png", "live.png"]);
    // What is actually gone is reported, with the sizes measured before and after.
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "1 件削除完了\n1.6 KB → 1.3 KB" });
  });

  test("a note that reaches the store while the question is open keeps its thumbnail", async () => {
    folder([["new", "webp", 100], ["old", "webp", 100]]);
    vi.mocked(show_ask_dialog).mockImplementationOnce(async (message: string) => {
      fake.dialogs.push({ kind: "ask", message });
      fake.store.set("notes", [textNote("new")]);
      return true;
    });
    await run();
    expect(fake.dialogs[0].message).toContain("未使用 (孤立): 2 件");
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["old"]);
    expect(fake.dialogs.at(-1)?.message).toBe("1 件削除完了\n200 B → 100 B");
  });

  test("a thumbnail listed twice counts twice; a failed deletion is passed over", async () => {
    const left = folder([["gone", "webp", 10], ["gone", "png", 10], ["stuck", "webp", 10]], ["stuck"]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await run();
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["gone", "gone", "stuck"]);
    expect(warn).toHaveBeenCalledWith("delete thumb failed", "stuck", "busy");
    expect(left()).toEqual(["stuck.webp"]);
    expect(fake.dialogs.at(-1)?.message).toBe("2 件削除完了\n30 B → 10 B");
  });

  test.each<[string, () => void, string | null]>([
    ["an empty folder", () => folder([]), "孤立サムネはありません"],
    ["no orphan", () => (folder([["a", "webp", 1]]), (page.noteList.list = [textNote("a")])), "孤立サムネはありません"],
    ["a listing that fails", () => fake.commandAnswers.set("list_thumb_ids", () => Promise.reject("permission denied (os error 13)")), "失敗: permission denied (os error 13)"],
    ["a size that fails", () => (folder([]), fake.commandAnswers.set("thumb_dir_size", () => Promise.reject(new Error("gone")))), "失敗: gone"],
  ])("%s", async (_what, arrange, message) => {
    arrange();
    await run();
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message });
    expect(fake.cmd("delete_thumb")).toEqual([]);
  });
});
