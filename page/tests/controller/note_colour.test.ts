import { expect, test } from "vitest";
import { noteColourOf, withSoundColour } from "../../controller/shared/note_colour";
import type { NoteRecord } from "../../controller/shared/note_types";
import { sortEntries } from "../../controller/shared/note_list.svelte";
import { soundImportNote } from "../../manager/import_normalise";
// Stored values that would reach further than a colour once pasted into a style text; the
// end-to-end tests store the same ones.
import notColours from "./not_colours.json";

test.each(notColours)("%j is no colour", (value) => {
  expect(noteColourOf(value)).toBeNull();
});

test.each([
  ["rgba(255, 250, 220, 0.96)", "rgba(255, 250, 220, 0.96)"],
  ["#abc", "rgb(170, 187, 204)"],
  ["red", "red"],
  ["rgb(1,2,3)", "rgb(1, 2, 3)"],
])("%j is the colour %j", (value, written) => {
  expect(noteColourOf(value)).toBe(written);
});

// CSS closes what is left open at the end of a value; a style text does not.
test.each(["rgb(1,2,3", "hsl(120deg 100% 50%", "color(display-p3 1 0 0", "rgba(1, 2, 3, (0.5)"])(
  "%j gives a whole colour or none",
  (value) => {
    const colour = noteColourOf(value);
    if (colour !== null) expect(colour.split("(").length).toBe(colour.split(")").length);
  },
);

test.each([42, null, undefined, {}, ["red"]])("%j is no colour", (value) => {
  expect(noteColourOf(value)).toBeNull();
});

const text = (over: Partial<NoteRecord>): NoteRecord =>
  ({ id: "t", kind: "text", x: 0, y: 0, w: 280, h: 200, z: 1, createdAt: 1, updatedAt: 1, ...over }) as NoteRecord;

test("a record loses a bgColor that is no colour and keeps everything else", () => {
  const record = text({ bgColor: notColours[0], contentHTML: "<div>a</div>", extra: 1 });
  const sound = withSoundColour(record);
  expect(sound).not.toHaveProperty("bgColor");
  expect(sound).toEqual({ ...text({ contentHTML: "<div>a</div>", extra: 1 }) });
  expect(record.bgColor).toBe(notColours[0]); // the stored entry itself is left as it was
});

test("a record with a colour as the web view writes it, or with none, is taken as it is", () => {
  for (const record of [text({ bgColor: "rgb(1, 2, 3)" }), text({})]) expect(withSoundColour(record)).toBe(record);
  expect(withSoundColour(text({ bgColor: "#abc", extra: 1 }))).toEqual(text({ bgColor: "rgb(170, 187, 204)", extra: 1 }));
});

test("records read from the store and from an import file lose a bgColor that is no colour", () => {
  const bad = notColours.map((bgColor, i) => text({ id: `t${i}`, bgColor }));
  const good = text({ id: "good", bgColor: "#abc" });
  const { records } = sortEntries([...bad, good]);
  expect(records.map((r) => r.bgColor)).toEqual([...bad.map(() => undefined), "rgb(170, 187, 204)"]);
  for (const record of bad) expect(soundImportNote(record, null)).not.toHaveProperty("bgColor");
  expect(soundImportNote(good, null)?.bgColor).toBe("rgb(170, 187, 204)");
});
