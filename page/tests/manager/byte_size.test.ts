import { expect, test } from "vitest";
import { formatByteSize } from "../../manager/byte_size";

test.each<[number, string]>([
  [0, "0 B"],
  [512, "512 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [1_048_575, "1024.0 KB"],
  [1_048_576, "1.0 MB"],
  [3_355_443, "3.2 MB"],
  [1_073_741_823, "1024.0 MB"],
  [1_073_741_824, "1.00 GB"],
  [1_342_177_280, "1.25 GB"],
  [18446744073709551615, "17179869184.00 GB"],
])("%d bytes read %j", (n, text) => {
  expect(formatByteSize(n)).toBe(text);
});
