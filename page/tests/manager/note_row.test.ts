import { cleanup, render } from "@testing-library/svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import type { NoteRecord } from "../../controller/shared/note_types";
import NoteRow from "../../manager/NoteRow.svelte";

// jsdom has no pointer events; the row reads only what mouse events carry.
class FakePointerEvent extends MouseEvent {}
vi.stubGlobal("PointerEvent", FakePointerEvent);

const note = (over: Partial<NoteRecord> = {}): NoteRecord =>
  ({ id: "n1", kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: Date.now(), ...over }) as NoteRecord;

function mount(over: Partial<NoteRecord> = {}, withDrag = true) {
  const onToggle = vi.fn();
  const onFocus = vi.fn();
  const onDragStartNote = vi.fn();
  const { container } = render(NoteRow, {
    props: { note: note(over), selected: false, onToggle, onFocus, ...(withDrag ? { onDragStartNote } : {}) },
  });
  const q = (sel: string) => container.querySelector(sel) as HTMLElement;
  return { row: q(".row"), q, onToggle, onFocus, onDragStartNote };
}

function pointer(target: EventTarget, type: string, init: MouseEventInit = {}): void {
  target.dispatchEvent(new FakePointerEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
}

const turn = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => cleanup());

describe("gestures", () => {
  test.each<[number, number, boolean]>([
    [5, 5, false],
    [6, 0, true],
    [0, -6, true],
  ])("a move of (%i, %i) starts a drag: %s", (dx, dy, starts) => {
    const { row, onDragStartNote } = mount();
    pointer(row, "pointerdown", { clientX: 100, clientY: 100 });
    pointer(window, "pointermove", { clientX: 100 + dx, clientY: 100 + dy });
    expect(onDragStartNote).toHaveBeenCalledTimes(starts ? 1 : 0);
    pointer(window, "pointerup");
  });

  test.each<[string, MouseEventInit, string]>([
    ["the right button", { button: 2 }, ".row"],
    ["a press on the checkbox", {}, "input"],
  ])("%s never starts a drag", (_what, init, target) => {
    const { q, onDragStartNote } = mount();
    pointer(q(target), "pointerdown", { clientX: 10, clientY: 10, ...init });
    pointer(window, "pointermove", { clientX: 40, clientY: 40, ...init });
    expect(onDragStartNote).not.toHaveBeenCalled();
  });

  test("without a drag handler the row never starts one", () => {
    const { row } = mount({}, false);
    pointer(row, "pointerdown", { clientX: 10, clientY: 10 });
    expect(() => pointer(window, "pointermove", { clientX: 40, clientY: 40 })).not.toThrow();
  });

  test("the click of a drag's release is swallowed, the next one is not", async () => {
    const { row, onToggle } = mount();
    pointer(row, "pointerdown", { clientX: 10, clientY: 10 });
    pointer(window, "pointermove", { clientX: 30, clientY: 10 });
    pointer(window, "pointerup", { clientX: 30, clientY: 10 });
    row.click();
    expect(onToggle).not.toHaveBeenCalled();
    await turn();
    row.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true }));
    expect(onToggle).toHaveBeenCalledWith("n1", true);
  });

  test.each(["pointercancel", "lostpointercapture", "blur"])(
    "a drag ended by %s lets the row's next click through (its release went elsewhere)",
    async (end) => {
      const { row, onToggle } = mount();
      pointer(row, "pointerdown", { clientX: 10, clientY: 10 });
      pointer(window, "pointermove", { clientX: 10, clientY: 30 });
      window.dispatchEvent(new Event(end));
      await turn();
      row.click();
      expect(onToggle).toHaveBeenCalledWith("n1", false);
    },
  );

  test("the checkbox toggles without a range, and the row's click does not see it", () => {
    const { q, onToggle } = mount();
    q("input").dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true }));
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(onToggle).toHaveBeenCalledWith("n1", false);
  });

  test("a double-click asks for the note's window", () => {
    const { row, onFocus } = mount();
    row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(onFocus).toHaveBeenCalledWith("n1");
  });
});

describe("what a row shows", () => {
  test("a text note: inert cleaned preview on its colour, its snippet, the empty name", () => {
    const { q } = mount({
      contentHTML: `<div>Hi <a href="https://e.com/">link</a><img src=x onerror="window.bad=1"><script>window.bad=2</script></div>`,
      bgColor: "rgb(1, 2, 3)",
    });
    const preview = q(".text-thumb");
    expect(preview.hasAttribute("inert")).toBe(true);
    expect(preview.querySelector("img, script")).toBeNull();
    expect(preview.querySelector("a")?.getAttribute("href")).toBe("https://e.com/");
    expect(q(".thumb").style.backgroundColor).toBe("rgb(1, 2, 3)");
    expect(q(".text-snippet").textContent).toMatch(/^Hi link/);
    expect(mount({ contentHTML: "<div> </div>" }).q(".text-snippet").textContent).toBe("(空)");
  });

  test("a stored background that is no colour is not applied: the default colour shows", () => {
    const { q } = mount({ bgColor: "red; background-image: url(http://x/)" });
    expect(q(".thumb").getAttribute("style") ?? "").not.toContain("url(");
    expect(q(".thumb").style.backgroundColor).toBe("rgba(255, 250, 220, 0.96)");
  });

  test("a hidden image note whose file is missing: both classes and badges, the symbol without a thumbnail", () => {
    const { row, q } = mount({ kind: "image", mediaPath: "/p/a b.png", hidden: true, missing: true, alwaysOnTop: true });
    expect([...row.classList].filter((c) => ["hidden", "missing"].includes(c))).toEqual(["hidden", "missing"]);
    expect([...q(".title").querySelectorAll(".badge")].map((b) => b.textContent)).toEqual(["📌", "隠", "欠損"]);
    expect(q(".no-thumb").textContent).toBe("🖼");
    expect(q(".filename").textContent).toBe("a b.png");
  });

  test("a text note that says it is missing is not", () => {
    const { row, q } = mount({ missing: true });
    expect(row.classList.contains("missing")).toBe(false);
    expect(q(".badge.missing")).toBeNull();
  });

  test("a thumbnail that does not load leaves the box empty", () => {
    const { q } = mount({ kind: "embed", url: "https://youtu.be/x", embedKind: "youtube", videoId: "abc" });
    q("img").dispatchEvent(new Event("error"));
    expect(q(".thumb").children).toHaveLength(0);
  });

  test("names, folders and tags show as the text they are", () => {
    const { q } = mount({ kind: "image", mediaPath: "/p/<b>&amp;.png", folder: '"><i>f', tags: ["<s>t</s>", "a'b"] });
    expect(q(".filename").textContent).toBe("<b>&amp;.png");
    expect(q(".meta").querySelector("b, i, s")).toBeNull();
    expect([...q(".tags").children].map((c) => [c.textContent, c.getAttribute("title")])).toEqual([
      ['📁 "><i>f', '"><i>f'],
      ["#<s>t</s>", "<s>t</s>"],
      ["#a'b", "a'b"],
    ]);
  });

  test("a web video: its still by id, its address as name, folder and tags, geometry", () => {
    const { q } = mount({ kind: "embed", url: "https://youtu.be/x", embedKind: "youtube", videoId: "a/b", folder: "F", tags: ["t1", "t2"], w: 279.6, h: 200.4, x: 10.5, y: -3.2 });
    expect(q("img").getAttribute("src")).toBe("https://i.ytimg.com/vi/a%2Fb/mqdefault.jpg");
    expect(q(".filename").textContent).toBe("https://youtu.be/x");
    expect([...q(".tags").children].map((c) => c.textContent)).toEqual(["📁 F", "#t1", "#t2"]);
    expect(q(".sub").textContent).toBe("280×200 @ (11, -3) · 更新 たった今");
  });
});
