// Telling the user that the store file could not be read: the program starts without its notes,
// and the file itself is kept under another name for the user to look at or mend.
import { show_message_dialog } from "../platform";

export const storeSetAsideTitle = "Pinora - 読み込めません";

export function storeSetAsideMessage(fileName: string, keptAs: string): string {
  return `${fileName} を読み込めませんでした。元のファイルは ${keptAs} として保存してあります。`;
}

export function tellStoreSetAside(fileName: string, keptAs: string): void {
  show_message_dialog(storeSetAsideMessage(fileName, keptAs), { title: storeSetAsideTitle, kind: "warning" }).catch((e) =>
    console.warn("set-aside dialog failed", e),
  );
}
