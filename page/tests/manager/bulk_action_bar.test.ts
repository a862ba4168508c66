import { cleanup, fireEvent, render } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, resetFake, settle } from "../fake_platform";
import { textNote } from "./reset";
import { EV } from "../../controller/shared/events";
import { noteList } from "../../controller/shared/note_list.svelte";
import type { NoteRecord } from "../../controller/shared/note_types";
import BulkActionBar from "../../manager/BulkActionBar.svelte";

const image = (id: string, extra: Record<string, unknown> = {}) => textNote(id, { kind: "image", mediaPath: "/p/" + id + ".png", ...extra });

function mount(ids: string[], allTags: string[] = [], allFolders: string[] = []) {
  const onClearSelection = vi.fn();
  const selectedNotes = noteList.list.filter((n) => ids.includes(n.id));
  const { container } = render(BulkActionBar, { props: { selectedIds: ids, selectedNotes, allTags, allFolders, onClearSelection } });
  const q = (sel: string) => container.querySelector(sel) as HTMLElement;
  const all = (sel: string) => [...container.querySelectorAll(sel)] as HTMLElement[];
  const button = (label: string) => all("button").find((b) => b.textContent?.trim() === label)!;
  return { container, q, all, button, onClearSelection };
}

const byId = (id: string) => noteList.list.find((n) => n.id === id) as NoteRecord;
const sent = () => fake.emitted.map((e) => [e.event, e.payload?.noteId ?? e.payload?.ids]);

beforeEach(() => {
  resetFake("manager");
  noteList.list = [textNote("t1", { tags: ["a"] }), image("i1"), textNote("t2"), image("i2", { folder: "旅" })];
});
afterEach(() => cleanup());

describe("the bar", () => {
  test("its items in order", () => {
    const { q, all } = mount(["t1", "i1"]);
    expect(q(".count").textContent).toBe("2 件選択中");
    const labels = all(".bulk > button, .palette-wrap > button").map((b) => b.textContent?.trim());
    expect(labels).toEqual([
      "削除", "表示", "隠す", "📌 最前面", "─ 通常", "⬇ 最背面", "👻 ON", "👻 OFF", "色変更 ▾", "📁 フォルダ ▾", "タグ編集 ▾", "選択解除",
    ]);
    expect(all(".bulk > button").map((b) => b.title).slice(3, 8)).toEqual(["最前面", "通常", "最背面", "クリックスルーON", "クリックスルーOFF"]);
    expect(q(".bulk > .danger").textContent).toBe("削除");
  });

  test("delete asks; a no keeps everything, a yes removes here, tells the controller once and clears", async () => {
    const { button, onClearSelection } = mount(["t1", "i2"]);
    fake.askAnswer = false;
    await fireEvent.click(button("削除"));
    await settle();
    expect(fake.dialogs).toEqual([{ kind: "ask", message: "2 件の付箋を削除する。元に戻せない。" }]);
    expect(noteList.list).toHaveLength(4);
    expect(onClearSelection).not.toHaveBeenCalled();
    fake.askAnswer = new Error("no dialog");
    await fireEvent.click(button("削除"));
    await settle();
    expect(noteList.list).toHaveLength(4);
    fake.askAnswer = true;
    await fireEvent.click(button("削除"));
    await settle();
    expect(noteList.list.map((n) => n.id)).toEqual(["i1", "t2"]);
    expect(sent()).toEqual([[EV.mgrBulkRemove, ["t1", "i2"]]]);
    expect(onClearSelection).toHaveBeenCalledTimes(1);
  });

  test.each<[string, Record<string, unknown>, string, Record<string, unknown>]>([
    ["隠す", { hidden: true }, EV.mgrSetVisibility, { visible: false }],
    ["表示", { hidden: false }, EV.mgrSetVisibility, { visible: true }],
    ["📌 最前面", { alwaysOnTop: true, alwaysOnBottom: false }, EV.mgrSetZOrder, { order: "top" }],
    ["─ 通常", { alwaysOnTop: false, alwaysOnBottom: false }, EV.mgrSetZOrder, { order: "normal" }],
    ["⬇ 最背面", { alwaysOnTop: false, alwaysOnBottom: true }, EV.mgrSetZOrder, { order: "bottom" }],
    ["👻 ON", { clickThrough: true }, EV.mgrSetClickThrough, { on: true }],
    ["👻 OFF", { clickThrough: false }, EV.mgrSetClickThrough, { on: false }],
  ])("%s: every patch first, then the requests, in selection order", async (label, patch, event, request) => {
    const { button } = mount(["i2", "t1"]);
    await fireEvent.click(button(label));
    await settle();
    for (const id of ["i2", "t1"]) expect(byId(id)).toMatchObject(patch);
    expect(byId("t2").updatedAt).toBe(1);
    expect(fake.emitted.map((e) => [e.event, e.payload])).toEqual([
      [EV.notesContentUpdated, { noteIds: ["i2", "t1"], patch }],
      [event, { noteId: "i2", ...request }],
      [event, { noteId: "t1", ...request }],
    ]);
  });
});

describe("colour", () => {
  test("without a text note the button is disabled and says why", () => {
    const { button } = mount(["i1", "i2"]);
    expect((button("色変更 ▾") as HTMLButtonElement).disabled).toBe(true);
    expect(button("色変更 ▾").title).toBe("テキスト付箋を含めてください");
  });

  test("a swatch colours only the text notes and closes the palette", async () => {
    const { q, all, button } = mount(["t1", "i1"]);
    expect(button("色変更 ▾").title).toBe("");
    await fireEvent.click(button("色変更 ▾"));
    const swatches = all(".palette .swatch");
    expect(swatches.map((s) => [s.title, s.getAttribute("aria-label"), s.textContent])).toEqual(
      ["黄", "桃", "緑", "青", "紫", "白", "灰"].map((n) => [n, n, ""]),
    );
    await fireEvent.click(swatches[1]);
    expect(byId("t1").bgColor).toBe("rgba(255, 224, 230, 0.96)");
    expect(byId("i1").bgColor).toBeUndefined();
    expect(q(".palette")).toBeNull();
  });
});

describe("folder menu", () => {
  test("a folder, no folder, and the new-folder row", async () => {
    const { q, all, button } = mount(["t1", "i2"], [], ["仕事", "旅"]);
    await fireEvent.click(button("📁 フォルダ ▾"));
    expect(all(".folder-menu > button").map((b) => b.textContent?.trim())).toEqual(["(フォルダなし)", "📁 仕事", "📁 旅", "＋ 新規フォルダ"]);
    await fireEvent.click(button("📁 仕事"));
    expect([byId("t1").folder, byId("i2").folder]).toEqual(["仕事", "仕事"]);
    expect(q(".folder-menu")).toBeNull();

    await fireEvent.click(button("📁 フォルダ ▾"));
    await fireEvent.click(button("(フォルダなし)"));
    expect("folder" in byId("t1") || "folder" in byId("i2")).toBe(false);
    expect(fake.emitted.at(-1)?.payload).toEqual({ noteIds: ["t1", "i2"], patch: { folder: null } });

    await fireEvent.click(button("📁 フォルダ ▾"));
    await fireEvent.click(button("＋ 新規フォルダ"));
    const input = q(".folder-new-row input") as HTMLInputElement;
    expect(input.placeholder).toBe("フォルダ名");
    await fireEvent.input(input, { target: { value: "   " } });
    await fireEvent.keyDown(input, { key: "Enter" });
    expect(q(".folder-new-row")).toBeNull();
    expect(q(".folder-menu")).not.toBeNull();
    expect("folder" in byId("t1")).toBe(false);

    await fireEvent.click(button("＋ 新規フォルダ"));
    await fireEvent.keyDown(q(".folder-new-row input"), { key: "Escape" });
    expect(q(".folder-new-row")).toBeNull();
    expect(q(".folder-menu")).not.toBeNull();

    await fireEvent.click(button("＋ 新規フォルダ"));
    await fireEvent.input(q(".folder-new-row input"), { target: { value: " 新しい " } });
    await fireEvent.click(button("OK"));
    expect([byId("t1").folder, byId("i2").folder]).toEqual(["新しい", "新しい"]);
    expect(q(".folder-menu")).toBeNull();
  });

  test("a fixed entry's name is refused", async () => {
    const { q, button } = mount(["t1"]);
    await fireEvent.click(button("📁 フォルダ ▾"));
    await fireEvent.click(button("＋ 新規フォルダ"));
    await fireEvent.input(q(".folder-new-row input"), { target: { value: "__all__" } });
    await fireEvent.keyDown(q(".folder-new-row input"), { key: "Enter" });
    expect("folder" in byId("t1")).toBe(false);
    expect(fake.dialogs.map((d) => d.kind)).toEqual(["message"]);
  });
});

describe("tag editor", () => {
  test("candidates, chosen tags, Enter, and a merge into every selected note", async () => {
    const { q, all, button } = mount(["t1", "i1"], ["a", "Photo", "photo"]);
    await fireEvent.click(button("タグ編集 ▾"));
    expect(q(".tag-editor").getAttribute("role")).toBe("dialog");
    expect(document.activeElement).not.toBe(q(".tag-editor input"));
    expect(all(".cand").map((c) => c.textContent)).toEqual(["#a", "#Photo", "#photo"]);
    const input = q(".tag-editor input") as HTMLInputElement;
    expect(input.placeholder).toBe("タグ名 (Enterで追加)");
    await fireEvent.input(input, { target: { value: "PHO" } });
    expect(all(".cand").map((c) => c.textContent)).toEqual(["#Photo", "#photo"]);
    await fireEvent.click(all(".cand")[1]);
    expect(all(".cand.active").map((c) => c.textContent)).toEqual(["#photo"]);
    await fireEvent.input(input, { target: { value: " #旅 " } });
    await fireEvent.keyDown(input, { key: "Enter" });
    expect(input.value).toBe("");
    expect(q(".selected").textContent).toBe("選択: #photo ##旅");
    // Unchosen and chosen again: it goes to the end.
    await fireEvent.click(all(".cand")[2]);
    await fireEvent.click(all(".cand")[2]);
    expect(q(".selected").textContent).toBe("選択: ##旅 #photo");
    await fireEvent.click(button("追加"));
    expect(byId("t1").tags).toEqual(["a", "#旅", "photo"]);
    expect(byId("i1").tags).toEqual(["#旅", "photo"]);
    expect(q(".tag-editor")).toBeNull();
  });

  test("an action with nothing chosen and nothing typed does nothing; a typed tag alone replaces", async () => {
    const { q, button } = mount(["t1", "t2"], ["a"]);
    await fireEvent.click(button("タグ編集 ▾"));
    await fireEvent.click(button("置換"));
    expect(q(".tag-editor")).not.toBeNull();
    expect(fake.emitted).toEqual([]);
    await fireEvent.input(q(".tag-editor input"), { target: { value: "only" } });
    await fireEvent.click(button("置換"));
    expect([byId("t1").tags, byId("t2").tags]).toEqual([["only"], ["only"]]);
  });

  test("remove writes an empty list to a note without tags; × discards what was chosen", async () => {
    const { q, all, button } = mount(["t1", "t2"], ["a"]);
    await fireEvent.click(button("タグ編集 ▾"));
    await fireEvent.click(all(".cand")[0]);
    await fireEvent.click(q(".tag-editor .close"));
    expect(q(".tag-editor")).toBeNull();
    await fireEvent.click(button("タグ編集 ▾"));
    expect(q(".tag-editor .selected")).toBeNull();
    await fireEvent.click(all(".cand")[0]);
    await fireEvent.click(q(".tag-editor .actions button:nth-child(2)"));
    expect([byId("t1").tags, byId("t2").tags]).toEqual([[], []]);
  });
});
