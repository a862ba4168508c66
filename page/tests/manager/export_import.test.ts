import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { emit_to_window, fake, open_file_dialog, read_text_from_file, save_file_dialog, settle, write_text_to_file } from "../fake_platform";
import { freshManager, textNote, type ManagerPage } from "./reset";
import { EV } from "../../controller/shared/events";
import { exportFileName, exportFileText, exportFileTimestamp } from "../../manager/export_file";
import { extractImportNotes, isValidImportNote } from "../../manager/import_file";
import { soundImportNote } from "../../manager/import_normalise";
import { importedList } from "../../controller/import_notes";

const thumbDir = "/home/u/.local/share/studio.kalvo.pinora/thumb";

function imageNote(id: string, extra: Record<string, unknown> = {}) {
  return { id, kind: "image", x: 0, y: 0, w: 480, h: 270, z: 1, createdAt: 1, updatedAt: 1, mediaPath: "/home/u/a.png", mime: "image/png", ...extra } as any;
}
function embedNote(id: string, extra: Record<string, unknown> = {}) {
  return { id, kind: "embed", x: 0, y: 0, w: 480, h: 270, z: 1, createdAt: 1, updatedAt: 1, url: "https://youtu.be/abc", embedKind: "youtube", videoId: "abc", ...extra } as any;
}

describe("the export file", () => {
  test("the default name's time part at five past nine", () => {
    const at = new Date(2024, 0, 7, 9, 5, 59);
    expect(exportFileTimestamp(at)).toBe("20240107-0905");
    expect(exportFileName(at)).toBe("pinora-notes-20240107-0905.json");
    expect(exportFileTimestamp(new Date(2025, 11, 31, 23, 59))).toBe("20251231-2359");
  });

  test("its text, byte for byte", () => {
    const notes = [
      { id: "a", kind: "text", x: 1, y: 2, w: 280, h: 200, z: 1, createdAt: 10, updatedAt: 20, contentHTML: "<b>メモ</b>", tags: ["買い物"], caption: undefined },
      imageNote("b", { thumbPath: thumbDir + "/b.webp", missing: false, extra: { deep: [1] } }),
    ] as any[];
    expect(exportFileText(notes, 1700000000000)).toBe(
      `{
  "schema": 1,
  "exportedAt": 1700000000000,
  "notes": [
    {
      "id": "a",
      "kind": "text",
      "x": 1,
      "y": 2,
      "w": 280,
      "h": 200,
      "z": 1,
      "createdAt": 10,
      "updatedAt": 20,
      "contentHTML": "<b>メモ</b>",
      "tags": [
        "買い物"
      ]
    },
    {
      "id": "b",
      "kind": "image",
      "x": 0,
      "y": 0,
      "w": 480,
      "h": 270,
      "z": 1,
      "createdAt": 1,
      "updatedAt": 1,
      "mediaPath": "/home/u/a.png",
      "mime": "image/png",
      "thumbPath": "/home/u/.local/share/studio.kalvo.pinora/thumb/b.webp",
      "missing": false,
      "extra": {
        "deep": [
          1
        ]
      }
    }
  ]
}`,
    );
  });
});

describe("which elements are taken", () => {
  test.each<[string, unknown, unknown[] | null]>([
    ["an object's notes", { schema: 1, exportedAt: 5, notes: [textNote("a")] }, ["a"]],
    ["a bare array", [textNote("a"), embedNote("e")], ["a", "e"]],
    ["another schema, or none", { schema: 2, notes: [textNote("a")] }, ["a"]],
    ["an empty list", { notes: [] }, []],
    ["an object without notes", { schema: 1 }, null],
    ["notes that are no list", { notes: { a: textNote("a") } }, null],
    ["a number", 5, null],
    ["a text", "notes", null],
    ["null", null, null],
  ])("%s", (_name, value, ids) => {
    const taken = extractImportNotes(value);
    expect(taken === null ? null : taken.map((n) => n.id)).toEqual(ids);
  });

  test("elements that fail the check are left out, in file order", () => {
    const list = [textNote("a"), { ...textNote("b"), z: undefined }, textNote("c"), 7];
    expect(extractImportNotes(list)?.map((n) => n.id)).toEqual(["a", "c"]);
  });
});

function deep(levels: number): unknown {
  let value: unknown = 1;
  for (let i = 0; i < levels; i++) value = { v: value };
  return value;
}

// One table of hostile and malformed elements: whether the check takes them, and what the sound
// form makes of them (null: refused; a function: tests the record kept).
type Case = [string, unknown, boolean, null | ((n: any) => void)];
const cases: Case[] = [
  ["not an object", "text", false, null],
  ["an array", [1], false, null],
  ["id missing", { ...textNote("x"), id: undefined }, false, null],
  ["id a number", { ...textNote("x"), id: 5 }, false, null],
  ["unknown kind", textNote("x", { kind: "note" }), false, null],
  ["z missing", { ...textNote("x"), z: undefined }, false, null],
  ["x a text", textNote("x", { x: "10" }), false, null],
  ["image without mime", { ...imageNote("x"), mime: undefined }, false, null],
  ["video without mediaPath", { ...imageNote("x", { kind: "video" }), mediaPath: undefined }, false, null],
  ["embed without videoId", { ...embedNote("x"), videoId: undefined }, false, null],
  ["id with ../", textNote("../x"), true, null],
  ["id with a slash", textNote("a/b"), true, null],
  ["empty id", textNote(""), true, null],
  ["id of 129 characters", textNote("a".repeat(129)), true, null],
  ["x Infinity (1e400 in the file)", textNote("x", { x: Infinity }), true, null],
  ["w NaN", textNote("x", { w: NaN }), true, null],
  ["z 1e308", textNote("x", { z: 1e308 }), true, null],
  ["updatedAt 1e308", textNote("x", { updatedAt: 1e308 }), true, null],
  ["contentHTML over 1 MiB", textNote("x", { contentHTML: "a".repeat(1024 * 1024 + 1) }), true, null],
  ["a 1 MiB text of three-byte characters", textNote("x", { caption: "あ".repeat(400_000) }), true, null],
  ["a tag over 1 MiB", textNote("x", { tags: ["b".repeat(1024 * 1024 + 1)] }), true, null],
  ["a 3 MiB text nested under a field of another name", textNote("x", { later: { parts: ["c".repeat(3 * 1024 * 1024)] } }), true, null],
  ["a field of another name nested 600 levels", textNote("x", { later: deep(600) }), true, null],
  ["a field of another name nested a few levels kept", textNote("x", { later: deep(5) }), true, (n) => expect(n.later).toEqual(deep(5))],
  ["image whose path is relative", imageNote("x", { mediaPath: "a.png" }), true, null],
  ["image whose path names no media file", imageNote("x", { mediaPath: "/home/u/.bashrc" }), true, null],
  ["image whose path holds NUL", imageNote("x", { mediaPath: "/home/u/a\0.png" }), true, null],
  ["script in HTML kept as text (shown only cleaned)", textNote("x", { contentHTML: "<img src=x onerror=alert(1)><script>alert(2)</script>" }), true,
    (n) => expect(n.contentHTML).toBe("<img src=x onerror=alert(1)><script>alert(2)</script>")],
  ["geometry held", textNote("x", { x: -1e308, y: 1e9, w: 5, h: 1e12 }), true,
    (n) => expect([n.x, n.y, n.w, n.h]).toEqual([-100000, 100000, 120, 100000])],
  ["opacity held", textNote("x", { opacity: 0 }), true, (n) => expect(n.opacity).toBe(0.2)],
  ["opacity above 1 held", textNote("x", { opacity: 7 }), true, (n) => expect(n.opacity).toBe(1)],
  ["opacity a text dropped", textNote("x", { opacity: "1" }), true, (n) => expect("opacity" in n).toBe(false)],
  ["tags of other types dropped", textNote("x", { tags: ["a", 3] }), true, (n) => expect("tags" in n).toBe(false)],
  ["tags a text dropped", textNote("x", { tags: "a" }), true, (n) => expect("tags" in n).toBe(false)],
  ["folder a number dropped", textNote("x", { folder: 3 }), true, (n) => expect("folder" in n).toBe(false)],
  ["bgColor an object dropped", textNote("x", { bgColor: { a: 1 } }), true, (n) => expect("bgColor" in n).toBe(false)],
  ["a flag of another type dropped", textNote("x", { hidden: "false" }), true, (n) => expect("hidden" in n).toBe(false)],
  ["aspectRatio out of range dropped", imageNote("x", { aspectRatio: 1e308 }), true, (n) => expect("aspectRatio" in n).toBe(false)],
  ["thumbPath outside the thumbnail folder dropped", imageNote("x", { thumbPath: "/home/u/.ssh/id_rsa" }), true,
    (n) => expect("thumbPath" in n).toBe(false)],
  ["thumbPath climbing out dropped", imageNote("x", { thumbPath: thumbDir + "/../notes.json" }), true, (n) => expect("thumbPath" in n).toBe(false)],
  ["thumbPath below a subfolder dropped", imageNote("x", { thumbPath: thumbDir + "/sub/x.webp" }), true, (n) => expect("thumbPath" in n).toBe(false)],
  ["thumbPath in the thumbnail folder kept", imageNote("x", { thumbPath: thumbDir + "/x.webp" }), true, (n) => expect(n.thumbPath).toBe(thumbDir + "/x.webp")],
  ["a text note's mediaPath naming no media dropped", textNote("x", { mediaPath: "/etc/passwd", missing: true }), true,
    (n) => expect(["mediaPath" in n, "missing" in n]).toEqual([false, false])],
  ["extra fields kept", textNote("x", { future: { a: [1, "b"] }, note2: "v2" }), true,
    (n) => expect([n.future, n.note2]).toEqual([{ a: [1, "b"] }, "v2"])],
  ["embed kept with its address and id", embedNote("e_1-A"), true, (n) => expect([n.url, n.videoId]).toEqual(["https://youtu.be/abc", "abc"])],
];

describe("the check and the sound form of an element", () => {
  test.each(cases)("%s", (_name, element, valid, sound) => {
    expect(isValidImportNote(element)).toBe(valid);
    if (!valid) return;
    const out = soundImportNote(element as any, thumbDir);
    if (sound === null) expect(out).toBeNull();
    else {
      expect(out).not.toBeNull();
      sound(out);
      expect(out).not.toBe(element);
    }
  });

  test("without a known thumbnail folder no thumbnail path is kept", () => {
    expect(soundImportNote(imageNote("x", { thumbPath: thumbDir + "/x.webp" }), null)).not.toHaveProperty("thumbPath");
  });
});

describe("export and import in the manager", () => {
  let page: ManagerPage;
  let ei: typeof import("../../manager/export_import");

  /** What the store says to the controller's set of the new list: nothing (taken), or its refusal. */
  let storeRefuses: string | null;

  beforeEach(async () => {
    page = await freshManager();
    ei = await import("../../manager/export_import");
    fake.commandAnswers.set("path_exists", (a) => a.path !== "/home/u/gone.png");
    storeRefuses = null;
    // The controller, holding what the manager holds, answers an import as it does.
    fake.windows.add("controller");
    vi.mocked(emit_to_window).mockImplementation(async (label: string, event: string, payload: any) => {
      fake.emitted.push({ to: label, event, payload: JSON.parse(JSON.stringify(payload)) });
      if (event !== EV.mgrImportNotes) return;
      const before = page.noteList.list.map((n) => n.id);
      const after = importedList(payload.mode, page.noteList.list, payload.notes).map((n) => n.id);
      const answer = storeRefuses
        ? { requestId: payload.requestId, error: "保存できません: " + storeRefuses }
        : payload.mode === "replace"
          ? { requestId: payload.requestId, added: after, removed: before }
          : { requestId: payload.requestId, added: after.filter((id) => !before.includes(id)), removed: [] };
      setTimeout(() => fake.fire(EV.importSettled, answer), 0);
    });
  });

  const sends = (event: string) => fake.emitted.filter((e) => e.event === event).map((e) => e.payload);
  const ids = () => page.noteList.list.map((n) => n.id);

  function fileHolding(value: unknown, path = "/home/u/in.json"): void {
    fake.files.set(path, typeof value === "string" ? value : JSON.stringify(value));
    fake.dialogAnswer = path;
  }

  test("export writes the list to the chosen file and reports it; a cancel writes nothing", async () => {
    page.noteList.list = [textNote("a"), imageNote("b")];
    fake.saveAnswer = "/home/u/out.json";
    await ei.runExport();
    const options = vi.mocked(save_file_dialog).mock.calls[0][0] as any;
    expect(options.filters).toEqual([{ name: "JSON", extensions: ["json"] }]);
    expect(options.title).toBe("エクスポート先を選択");
    expect(options.defaultPath).toMatch(/^pinora-notes-\d{8}-\d{4}\.json$/);
    const written = JSON.parse(fake.files.get("/home/u/out.json")!);
    expect(Object.keys(written)).toEqual(["schema", "exportedAt", "notes"]);
    expect(written.notes).toEqual([textNote("a"), imageNote("b")]);
    expect(fake.dialogs).toEqual([{ kind: "message", message: "エクスポート完了" }]);

    fake.saveAnswer = null;
    fake.dialogs = [];
    expect(await ei.exportNotes()).toBe(false);
    await ei.runExport();
    expect(fake.dialogs).toEqual([]);
  });

  test("a failed write is reported with its text", async () => {
    fake.saveAnswer = "/home/u/out.json";
    vi.mocked(write_text_to_file).mockRejectedValueOnce("Permission denied");
    await ei.runExport();
    expect(fake.dialogs).toEqual([{ kind: "message", message: "エクスポート失敗: Permission denied" }]);
  });

  test("merge of the list's own export adds nothing; a new id twice is added once", async () => {
    page.noteList.list = [textNote("a"), textNote("b")];
    fileHolding({ schema: 1, notes: [textNote("a"), textNote("b", { contentHTML: "other" })] });
    expect(await ei.importNotes("merge")).toEqual({ added: 0, replaced: 0, excluded: 0 });
    expect(fake.emitted).toEqual([]);
    expect(vi.mocked(open_file_dialog).mock.calls[0][0]).toEqual({
      title: "インポートするファイルを選択",
      multiple: false,
      filters: [{ name: "JSON", extensions: ["json"] }],
    });

    fileHolding([textNote("c"), textNote("c", { contentHTML: "second" })]);
    await ei.runImport("merge");
    expect(ids()).toEqual(["a", "b", "c"]);
    expect(sends(EV.mgrImportNotes)).toEqual([{ requestId: expect.any(String), mode: "merge", notes: [textNote("c")] }]);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "追加 1 件 / 置換 0 件" });
  });

  test("replace hands the file's notes in file order, reused ids included, in one request", async () => {
    page.noteList.list = [textNote("a"), imageNote("b"), textNote("old")];
    const forgot: string[] = [];
    fileHolding({ notes: [imageNote("b", { missing: true }), textNote("a", { contentHTML: "new" }), embedNote("e")] });
    await ei.runImport("replace", (id) => forgot.push(id));
    expect(fake.dialogs[0]).toEqual({ kind: "ask", message: "既存の付箋を全て削除してインポートします。元に戻せません。" });
    const order = fake.emitted.map((e) => `${e.to} ${e.event} ${e.payload.mode} ${e.payload.notes.map((n: any) => n.id)}`);
    expect(order).toEqual(["controller pn:mgr-import-notes replace b,a,e"]);
    expect(forgot).toEqual(["a", "b", "old"]);
    expect(ids()).toEqual(["b", "a", "e"]);
    // The file's word on a missing file is not taken: the file is there.
    expect(page.noteList.list[0].missing).toBe(false);
    expect(page.noteList.list[1].contentHTML).toBe("new");
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "追加 3 件 / 置換 3 件" });
  });

  test.each<["merge" | "replace"]>([["merge"], ["replace"]])(
    "%s: a new list the store refuses changes nothing and is reported, with the records left out",
    async (mode) => {
      page.noteList.list = [textNote("a"), textNote("b")];
      storeRefuses = "message is larger than 64 MiB";
      const forgot: string[] = [];
      fileHolding([textNote("n1"), textNote("n2"), textNote("deep", { later: deep(600) })]);
      await ei.runImport(mode, (id) => forgot.push(id));
      expect(sends(EV.mgrImportNotes).map((p) => p.notes.map((n: any) => n.id))).toEqual([["n1", "n2"]]);
      expect(ids()).toEqual(["a", "b"]);
      expect(forgot).toEqual([]);
      expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "インポート失敗: 保存できません: message is larger than 64 MiB" });
    },
  );

  test("a request that cannot be sent changes nothing and is reported", async () => {
    page.noteList.list = [textNote("a")];
    vi.mocked(emit_to_window).mockRejectedValueOnce("message is larger than 64 MiB");
    fileHolding([textNote("n1")]);
    await ei.runImport("replace");
    expect(ids()).toEqual(["a"]);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "インポート失敗: 付箋を渡せません: message is larger than 64 MiB" });
  });

  test("only what the controller took is counted and listed", async () => {
    page.noteList.list = [textNote("a")];
    // The controller holds a note the manager has not heard of yet.
    const controllerList = [textNote("a"), textNote("c")];
    vi.mocked(emit_to_window).mockImplementation(async (_label: string, event: string, payload: any) => {
      if (event !== EV.mgrImportNotes) return;
      const before = controllerList.map((n) => n.id);
      const added = importedList("merge", controllerList, payload.notes).map((n) => n.id).filter((id) => !before.includes(id));
      setTimeout(() => fake.fire(EV.importSettled, { requestId: payload.requestId, added, removed: [] }), 0);
    });
    fileHolding([textNote("b"), textNote("c")]);
    await ei.runImport("merge");
    expect(ids()).toEqual(["a", "b"]);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "追加 1 件 / 置換 0 件" });
  });

  test("a media file that is gone is marked missing, whatever the file says", async () => {
    fileHolding([imageNote("g", { mediaPath: "/home/u/gone.png", missing: false })]);
    await ei.importNotes("merge");
    expect(page.noteList.list[0].missing).toBe(true);
  });

  test("records dropped by the sound form are counted in the report", async () => {
    page.noteList.list = [textNote("a")];
    fileHolding([textNote("n1"), textNote("../evil"), textNote("big", { z: 1e308 }), { id: "no-kind" }]);
    await ei.runImport("merge");
    expect(ids()).toEqual(["a", "n1"]);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "追加 1 件 / 置換 0 件 / 除外 2 件" });
  });

  test.each<[string, string | null, string, string]>([
    ["no JSON", "{notes: [", "merge", "インポート失敗: JSON 解析失敗"],
    ["no note list", '{"schema": 1}', "replace", "インポート失敗: スキーマ不一致"],
    ["a number", "42", "merge", "インポート失敗: スキーマ不一致"],
    ["unreadable", null, "merge", "インポート失敗: No such file or directory"],
    ["a replace with no acceptable note", '{"notes": [{"id": "x"}]}', "replace", "インポート失敗: 取り込める付箋がありません"],
    ["a replace whose notes were all refused", JSON.stringify([textNote("../x")]), "replace", "インポート失敗: 取り込める付箋がありません / 除外 1 件"],
    ["a replace of an empty list", '{"notes": []}', "replace", "インポート失敗: 取り込める付箋がありません"],
  ])("%s: reported, and nothing changes", async (_name, text, mode, message) => {
    page.noteList.list = [textNote("a")];
    if (text === null) fake.dialogAnswer = "/home/u/none.json";
    else fileHolding(text);
    await ei.runImport(mode as "merge" | "replace");
    expect(ids()).toEqual(["a"]);
    expect(fake.emitted).toEqual([]);
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message });
  });

  test("a merge of an empty list adds nothing and says so", async () => {
    fileHolding({ notes: [] });
    await ei.runImport("merge");
    expect(fake.dialogs.at(-1)).toEqual({ kind: "message", message: "追加 0 件 / 置換 0 件" });
  });

  test.each<[string, boolean | Error]>([
    ["answered no", false],
    ["failed", new Error("no dialog")],
  ])("a replace question %s opens no file dialog and changes nothing", async (_name, answer) => {
    page.noteList.list = [textNote("a")];
    fake.askAnswer = answer;
    fileHolding([textNote("b")]);
    await ei.runImport("replace");
    expect(open_file_dialog).not.toHaveBeenCalled();
    expect(ids()).toEqual(["a"]);
    expect(fake.dialogs).toHaveLength(1);
  });

  test("a cancelled open dialog reads nothing and says nothing", async () => {
    page.noteList.list = [textNote("a")];
    await ei.runImport("replace");
    expect(read_text_from_file).not.toHaveBeenCalled();
    expect(ids()).toEqual(["a"]);
    expect(fake.dialogs).toHaveLength(1); // the question only
  });

  test.each<[string, unknown]>([
    ["a record", { path: "/home/u/in.json" }],
    ["a list", ["/home/u/in.json"]],
  ])("the open dialog's answer as %s", async (_name, answer) => {
    fileHolding([textNote("b")]);
    fake.dialogAnswer = answer as any;
    expect(await ei.importNotes("merge")).toEqual({ added: 1, replaced: 0, excluded: 0 });
  });

  test("a thumbnail path of the thumbnail folder is kept, one elsewhere dropped", async () => {
    fileHolding([imageNote("t1", { thumbPath: fake.thumbDir + "/t1.webp" }), imageNote("t2", { thumbPath: "/etc/t2.webp" })]);
    await ei.importNotes("merge");
    await settle();
    expect(page.noteList.list.map((n) => n.thumbPath ?? null)).toEqual([fake.thumbDir + "/t1.webp", null]);
  });
});
