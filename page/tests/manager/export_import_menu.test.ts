import { cleanup, fireEvent, render } from "@testing-library/svelte";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, resetFake, settle } from "../fake_platform";
import ExportImportMenu from "../../manager/ExportImportMenu.svelte";

beforeEach(() => resetFake("manager"));
afterEach(() => cleanup());

const labels = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((b) => b.textContent?.trim());

test("the import button opens its menu of two modes; a choice or another click closes it", async () => {
  const { container } = render(ExportImportMenu, { props: {} });
  expect(labels(container, "button")).toEqual(["エクスポート", "インポート ▾"]);
  const toggle = container.querySelector(".menu-wrap > button") as HTMLElement;

  await fireEvent.click(toggle);
  expect(labels(container, ".menu-wrap .menu button")).toEqual(["追加マージ", "置換"]);
  await fireEvent.click(document.body);
  expect(container.querySelector(".menu")).not.toBeNull(); // a click elsewhere leaves it open
  await fireEvent.click(toggle);
  expect(container.querySelector(".menu")).toBeNull();

  await fireEvent.click(toggle);
  fake.askAnswer = false;
  await fireEvent.click(container.querySelectorAll(".menu button")[1]);
  expect(container.querySelector(".menu")).toBeNull();
  await settle();
  expect(fake.dialogs).toEqual([{ kind: "ask", message: "既存の付箋を全て削除してインポートします。元に戻せません。" }]);
});
