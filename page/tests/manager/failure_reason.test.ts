import { expect, test } from "vitest";
import { failureReason } from "../../manager/failure_reason";

test.each<[unknown, string]>([
  ["No such file or directory (os error 2)", "ファイルが見つかりません"],
  [new Error("Permission denied (os error 13)"), "アクセスが許可されていません"],
  ["Is a directory (os error 21)", "フォルダです"],
  ['cannot grant "/a/b": not a regular file', "通常のファイルではありません"],
  ["Exec format error (os error 8)", "システムのエラー (Exec format error (os error 8))"],
  ["busy", "システムのエラー (busy)"],
])("%s", (failure, reason) => {
  expect(failureReason(failure)).toBe(reason);
});
