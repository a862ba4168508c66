import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, show_ask_dialog } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";

let page: ManagerPage;
let clean: typeof import("../../manager/thumb_cache_clean");

/** A thumbnail folder of [id, extension or "dir", size]; delete_thumb removes the id's .webp/.png/.jpg files. */
function folder(entries: [string, string, number][], failing: string[] = []) {
  const thumb = (ext: string) => ["webp", "png", "jpg"].includes(ext);
  fake.commandAnswers.set("list_thumb_entries", () =>
    entries.map(([id, ext]) => ({
      name: ext === "dir" || ext === "" ? id : id + "." + ext,
      id,
      kind: ext === "dir" ? "folder" : "file",
      thumb: thumb(ext),
    })),
  );
  fake.commandAnswers.set("thumb_dir_size", () => entries.reduce((sum, [, , size]) => sum + size, 0));
  fake.commandAnswers.set("delete_thumb", ({ id }) => {
    if (failing.includes(id)) throw "Permission denied (os error 13)";
    entries = entries.filter(([i, ext]) => i !== id || !thumb(ext));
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
      ["stored", "png", 700],
      ["live", "png", 50],
    ]);
    page.noteList.list = [textNote("live")];
    // Made in another window a moment ago: only the store knows it yet.
    fake.store.set("notes", [textNote("live"), textNote("stored")]);
    await run();
    expect(fake.dialogs[0].message).toContain("合計: 4 件 (1.1 KB)\n未使用 (孤立): 1 件\n\n");
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["orphan"]);
    expect(left()).toEqual(["live.webp", "stored.png", "live.png"]);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "1 件削除完了\n1.1 KB → 850 B" });
  });

  test("offers exactly what it removes, and names each orphan it leaves with the reason", async () => {
    const left = folder([
      ["orphan", "webp", 300],
      ["animated", "gif", 500],
      ["sub", "dir", 0],
      [".webp", "", 20],
    ]);
    await run();
    expect(fake.dialogs[0].message).toBe(
      "サムネイルキャッシュ\n合計: 4 件 (820 B)\n未使用 (孤立): 1 件\n削除しない孤立: 3 件\n" +
        "・animated.gif: 拡張子が .webp .png .jpg ではありません\n・sub: フォルダは削除しません\n・.webp: 名前に付箋の ID がありません\n\n孤立サムネを削除する?",
    );
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["orphan"]);
    expect(left()).toEqual(["animated.gif", "sub.dir", ".webp."]);
    expect(fake.dialogs.at(-1)?.message).toBe("1 件削除完了\n820 B → 520 B");
    // The next run offers nothing to delete, and says so.
    fake.dialogs.length = 0;
    await run();
    expect(fake.dialogs[0].message).toContain("未使用 (孤立): 0 件\n削除しない孤立: 3 件");
    expect(fake.dialogs.at(-1)?.message).toBe("削除できる孤立サムネはありません");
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
    expect(fake.dialogs.at(-1)?.message).toBe("1 件削除完了\n200 B → 100 B\n削除しなかったもの: 1 件\n・new.webp: 付箋が使い始めました");
  });

  test("a thumbnail listed twice counts twice; a failed deletion is passed over and named", async () => {
    const left = folder([["gone", "webp", 10], ["gone", "png", 10], ["stuck", "webp", 10]], ["stuck"]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await run();
    expect(fake.cmd("delete_thumb").map((c) => c.args.id)).toEqual(["gone", "gone", "stuck"]);
    expect(warn).toHaveBeenCalledWith("delete thumb failed", "stuck", "Permission denied (os error 13)");
    expect(left()).toEqual(["stuck.webp"]);
    expect(fake.dialogs.at(-1)?.message).toBe(
      "2 件削除完了\n30 B → 10 B\n削除しなかったもの: 1 件\n・stuck.webp: アクセスが許可されていません",
    );
  });

  test.each<[string, () => void, string | null]>([
    ["an empty folder", () => folder([]), "孤立サムネはありません"],
    ["no orphan", () => (folder([["a", "webp", 1]]), (page.noteList.list = [textNote("a")])), "孤立サムネはありません"],
    ["a listing that fails", () => fake.commandAnswers.set("list_thumb_entries", () => Promise.reject("permission denied (os error 13)")), "失敗: permission denied (os error 13)"],
    ["a size that fails", () => (folder([]), fake.commandAnswers.set("thumb_dir_size", () => Promise.reject(new Error("gone")))), "失敗: gone"],
  ])("%s", async (_what, arrange, message) => {
    arrange();
    await run();
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message });
    expect(fake.cmd("delete_thumb")).toEqual([]);
  });
});
