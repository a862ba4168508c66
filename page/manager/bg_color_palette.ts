// The background colours a text note can be given from the manager's bulk bar.
import { defaultTextColor } from "../controller/shared/note_types";

export interface PaletteEntry {
  readonly name: string;
  readonly value: string;
}

export const bgColorPalette: readonly PaletteEntry[] = [
  { name: "黄", value: defaultTextColor },
  { name: "桃", value: "rgba(255, 224, 230, 0.96)" },
  { name: "緑", value: "rgba(220, 245, 220, 0.96)" },
  { name: "青", value: "rgba(220, 235, 255, 0.96)" },
  { name: "紫", value: "rgba(235, 220, 255, 0.96)" },
  { name: "白", value: "rgba(255, 255, 255, 0.96)" },
  { name: "灰", value: "rgba(225, 225, 225, 0.96)" },
];
