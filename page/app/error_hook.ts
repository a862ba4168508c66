// The page's error hook: every error that reaches the page root goes to the developer console.

export interface PageError {
  status: number;
  message: string;
}

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export function handleError(error: unknown, status = 500): PageError {
  console.error("page error", error);
  return { status, message: status === 500 ? messageOf(error) || "Internal Error" : messageOf(error) };
}
