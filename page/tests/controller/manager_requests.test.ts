import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../../platform", () => import("../fake_platform"));
import { fake, settle } from "../fake_platform";
import { freshPage, textNote, type Page } from "./reset";
import { EV } from "../../controller/shared/events";

let page: Page;

const urlRequests = () => fake.emitted.filter((e) => e.event === EV.openUrlForm);

describe("the tray's URL item", () => {
  beforeEach(async () => {
    page = await freshPage("controller");
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  test("a manager that is being created gets the request once it listens, and only then", async () => {
    await page.onTrayMenu("new_media_url");
    expect(fake.created.map((c) => c.label)).toEqual(["manager"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(urlRequests()).toEqual([]);
    await page.onManagerListening();
    expect(urlRequests()).toEqual([{ to: "manager", event: EV.openUrlForm, payload: null }]);
    await page.onManagerListening();
    expect(urlRequests()).toHaveLength(1);
  });

  test("a manager that listens gets it 300 ms after it is brought forward", async () => {
    await page.onTrayMenu("show_manager");
    await page.onManagerListening();
    await page.onTrayMenu("new_media_url");
    expect(fake.windowCalls.filter((c) => c.op === "focus_window")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(299);
    expect(urlRequests()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(urlRequests()).toHaveLength(1);
  });

  test("a manager opened anew after the old one closed waits for its own page", async () => {
    await page.onTrayMenu("show_manager");
    await page.onManagerListening();
    fake.windows.delete("manager");
    await page.onTrayMenu("new_media_url");
    await vi.advanceTimersByTimeAsync(1000);
    expect(urlRequests()).toEqual([]);
    await page.onManagerListening();
    expect(urlRequests()).toHaveLength(1);
  });
});

test("a load checks every media file, a bounded number at a time", async () => {
  page = await freshPage("controller");
  const notes = Array.from({ length: 100 }, (_, i) =>
    i % 2 ? textNote("t" + i) : { ...textNote("m" + i), kind: "image", mediaPath: "/m/" + i + ".png" },
  );
  fake.store.set("notes", notes);
  let running = 0;
  let most = 0;
  fake.commandAnswers.set("path_exists", async (a: { path: string }) => {
    running++;
    most = Math.max(most, running);
    await settle(3);
    running--;
    return !a.path.endsWith("/8.png");
  });
  await page.loadNotes();
  expect(most).toBeGreaterThan(1);
  expect(most).toBeLessThanOrEqual(page.mediaChecksAtOnce);
  expect(fake.cmd("path_exists")).toHaveLength(50);
  expect(fake.cmd("allow_asset_path")).toHaveLength(49);
  expect(page.noteList.list.filter((n) => n.missing === true).map((n) => n.id)).toEqual(["m8"]);
  expect(page.noteList.list.map((n) => n.id)).toEqual(notes.map((n) => n.id));
});
