import { beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, settle } from "../fake_platform";
import { freshManager, type ManagerPage } from "./reset";

let page: ManagerPage;

beforeEach(async () => {
  page = await freshManager();
});

describe("the first-launch welcome", () => {
  async function start() {
    const stop = page.startManager({ openUrlForm: vi.fn(), forget: vi.fn(), fileDrop: vi.fn() });
    for (let i = 0; i < 30 && !fake.listening("window:file-drop"); i++) await settle();
    return stop;
  }

  test("marks the launch seen at once and asks about the README half a second later, once", async () => {
    vi.useFakeTimers();
    try {
      fake.commandAnswers.clear();
      await start();
      expect(fake.store.get("first-launch-seen")).toBe(true);
      expect(fake.saves).toHaveLength(1);
      expect(fake.dialogs).toEqual([]);
      await vi.advanceTimersByTimeAsync(500);
      expect(fake.dialogs).toEqual([{ kind: "ask", message: "使い方や機能一覧が書かれた README.txt を開きますか？" }]);
      await settle();
      expect(fake.log.filter((l) => l.startsWith("open_path"))).toEqual(["open_path /resource/README.txt"]);
      // The next start of the manager (the flag stays in the store).
      page = await freshManager();
      fake.store.set("first-launch-seen", true);
      await start();
      await vi.advanceTimersByTimeAsync(2000);
      expect(fake.dialogs).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  test("後で opens nothing", async () => {
    vi.useFakeTimers();
    try {
      fake.askAnswer = false;
      await start();
      await vi.advanceTimersByTimeAsync(500);
      await settle();
      expect(fake.dialogs.map((d) => d.kind)).toEqual(["ask"]);
      expect(fake.log.filter((l) => l.startsWith("open_path"))).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  test("a manager closed within the half second never asks", async () => {
    vi.useFakeTimers();
    try {
      const stop = await start();
      stop();
      await vi.advanceTimersByTimeAsync(2000);
      expect(fake.dialogs).toEqual([]);
      expect(fake.store.get("first-launch-seen")).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
