// Why a file could not be used or removed, in the user's words. The native commands end a system
// error's text with "(os error N)"; the usual numbers are said in Japanese, any other keeps the
// system's text.
import { failureText } from "./notice";

const reasons: Record<number, string> = {
  1: "操作が許可されていません",
  2: "ファイルが見つかりません",
  5: "読み書きに失敗しました",
  13: "アクセスが許可されていません",
  16: "使用中です",
  20: "途中のフォルダが見つかりません",
  21: "フォルダです",
  30: "読み取り専用の場所です",
  36: "名前が長すぎます",
  40: "リンクが循環しています",
};

export function failureReason(e: unknown): string {
  const text = failureText(e);
  const number = /\(os error (\d+)\)\s*$/.exec(text);
  if (number && reasons[Number(number[1])]) return reasons[Number(number[1])];
  if (/: not a regular file$/.test(text)) return "通常のファイルではありません";
  return `システムのエラー (${text})`;
}
