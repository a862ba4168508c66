import { describe, expect, test } from "vitest";
import { cleanContentHTML, cleanedNodes, isAllowedLinkAddress } from "../../note/clean_content";

// Every case as [what, stored markup, cleaned markup]; the end-to-end tests run the same table
// in the real web view.
import cases from "./cleaning_cases.json";

const ALLOWED = new Set(["DIV", "BR", "HR", "SPAN", "A", "INPUT", "B", "STRONG", "I", "EM", "U", "S", "STRIKE"]);

describe("cleanContentHTML", () => {
  test.each(cases)("%s", (_name, input, expected) => {
    expect(cleanContentHTML(input)).toBe(expected);
  });

  // Taken one top-level node at a time, each cleaned as it is taken, the markup is the same.
  test.each(cases)("%s: node by node", (_name, input, expected) => {
    const next = cleanedNodes(input);
    const editor = document.createElement("div");
    for (let node = next(); node; node = next()) editor.appendChild(node);
    expect(editor.innerHTML).toBe(expected);
  });

  // Read back as the editor reads it, the cleaned markup is the same tree of allowed elements.
  test.each(cases)("%s: read back unchanged", (_name, input) => {
    const cleaned = cleanContentHTML(input);
    const editor = document.createElement("div");
    editor.innerHTML = cleaned;
    expect(editor.innerHTML).toBe(cleaned);
    expect(cleanContentHTML(cleaned)).toBe(cleaned);
    for (const el of editor.querySelectorAll("*")) expect(ALLOWED.has(el.tagName)).toBe(true);
  });
});

test.each([
  ["https://example.com", true],
  ["http://example.com", true],
  ["  mailto:a@example.com ", true],
  ["tel:+81-3", true],
  ["javascript:alert(1)", false],
  ["JavaScript:alert(1)", false],
  ["java\nscript:alert(1)", false],
  ["data:text/html,x", false],
  ["example.com", false],
  ["", false],
])("link address %j allowed: %s", (address, allowed) => {
  expect(isAllowedLinkAddress(address)).toBe(allowed);
});
