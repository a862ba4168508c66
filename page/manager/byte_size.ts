// A byte count as a short text: "512 B", "1.5 KB", "3.2 MB", "1.25 GB".
const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatByteSize(n: number): string {
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  if (n < GB) return `${(n / MB).toFixed(1)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}
