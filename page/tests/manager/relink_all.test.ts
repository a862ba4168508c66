import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, open_file_dialog, settle } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";
import { EV } from "../../controller/shared/events";

let page: ManagerPage;
let relink: typeof import("../../manager/relink_all");
let reload: typeof import("../../manager/reload_notes");

const image = (id: string, extra: Record<string, unknown> = {}) =>
  textNote(id, { kind: "image", mediaPath: `/old/${id}.png`, mime: "image/png", thumbPath: `/t/${id}.webp`, missing: true, ...extra });

function files(existing: string[]) {
  fake.commandAnswers.set("path_exists", ({ path }) => existing.includes(path));
  fake.commandAnswers.set("generate_image_thumb", ({ id }) => `/t/${id}.webp`);
}

beforeEach(async () => {
  page = await freshManager();
  relink = await import("../../manager/relink_all");
  reload = await import("../../manager/reload_notes");
});

describe("relinkAllMissing", () => {
  test("each missing picture in turn; a cancelled dialog skips one; then a reload everywhere and the summary", async () => {
    files(["/new/a.png", "/new/c.png"]);
    page.noteList.list = [image("a"), textNote("t", { missing: true }), image("b"), image("ok", { missing: false }), image("c")];
    vi.mocked(open_file_dialog).mockResolvedValueOnce("/new/a.png").mockResolvedValueOnce(null).mockResolvedValueOnce("/new/c.png");
    await relink.relinkAllMissing();
    expect(fake.dialogs[0]).toEqual({ kind: "ask", message: "欠損 3 件 を順に再リンクします。" });
    expect(vi.mocked(open_file_dialog)).toHaveBeenCalledTimes(3);
    const ids = page.noteList.list.filter((n) => n.missing).map((n) => n.id);
    expect(ids).toEqual(["t", "b"]);
    const events = fake.emitted.map((e) => e.event);
    expect(events.at(-1)).toBe(EV.notesStoreChanged);
    expect(events.filter((e) => e === EV.noteContentUpdated)).toHaveLength(2);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "2/3 件 再リンク完了" });
  });

  test("nothing missing: the message only; a no: nothing", async () => {
    page.noteList.list = [image("a", { missing: false }), textNote("t", { missing: true })];
    await relink.relinkAllMissing();
    expect(fake.dialogs).toEqual([{ kind: "message", message: "欠損メディアはありません" }]);
    page.noteList.list = [image("a")];
    fake.askAnswer = false;
    await relink.relinkAllMissing();
    expect(vi.mocked(open_file_dialog)).not.toHaveBeenCalled();
    expect(fake.emitted).toEqual([]);
  });

  test("a relink that fails ends the run, still with the reload and the summary of what it did", async () => {
    files(["/new/a.png"]);
    fake.commandAnswers.set("allow_asset_path", ({ path }) =>
      path === "/new/a.png" ? null : Promise.reject("No such file or directory (os error 2)"),
    );
    page.noteList.list = [image("a"), image("b"), image("c")];
    vi.mocked(open_file_dialog).mockResolvedValueOnce("/new/a.png").mockResolvedValue("/typed/none.png");
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await relink.relinkAllMissing();
    expect(vi.mocked(open_file_dialog)).toHaveBeenCalledTimes(2);
    expect(page.noteList.list.filter((n) => n.missing).map((n) => n.id)).toEqual(["b", "c"]);
    expect(fake.emitted.map((e) => e.event).at(-1)).toBe(EV.notesStoreChanged);
    expect(fake.dialogs.at(-1)).toEqual({
      kind: "message",
      message: "1/3 件 再リンク完了\n/typed/none.png を再リンクできないため中断しました: ファイルが見つかりません\n未処理 2 件",
    });
  });

  test("the reload that follows the run shows every relink, also before the controller has stored them", async () => {
    files(["/new/a.png", "/new/b.png"]);
    const stale = [image("a"), image("b")];
    fake.store.set("notes", stale);
    await page.loadNotes();
    vi.mocked(open_file_dialog).mockResolvedValueOnce("/new/a.png").mockResolvedValueOnce("/new/b.png");
    await relink.relinkAllMissing();
    // The store still holds the old paths: the controller has not saved yet.
    await reload.reloadNotes();
    expect(page.noteList.list.map((n) => [n.mediaPath, n.missing])).toEqual([
      ["/new/a.png", false],
      ["/new/b.png", false],
    ]);
    // Once the store holds a change, the store's record stands alone again.
    fake.store.set("notes", [image("a", { mediaPath: "/new/a.png", missing: false }), image("b", { mediaPath: "/elsewhere/b.png" })]);
    files(["/new/a.png", "/new/b.png", "/elsewhere/b.png"]);
    await reload.reloadNotes();
    fake.store.set("notes", [image("a", { mediaPath: "/moved/a.png" }), image("b", { mediaPath: "/elsewhere/b.png" })]);
    await reload.reloadNotes();
    expect(page.noteList.list.map((n) => n.mediaPath)).toEqual(["/moved/a.png", "/new/b.png"]);
  });
});
