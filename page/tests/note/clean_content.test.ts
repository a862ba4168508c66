import { describe, expect, test } from "vitest";
import { cleanContentHTML, isAllowedLinkAddress } from "../../note/clean_content";

// What the editor writes itself: lines, checkboxes (ticked and not), formatting, links, headings.
const editorMarkup =
  '<div><input type="checkbox" checked="">&nbsp;牛乳</div><div><input type="checkbox">&nbsp;卵</div>' +
  '<div><b>太</b><i>斜</i><u>下</u><strike>取</strike><span style="background-color: rgb(255, 235, 59);">M</span></div>' +
  '<span style="font-size: 28px; font-weight: bold;">\u200B見出し</span><span style="color: rgb(221, 34, 34);">赤</span>' +
  '<a href="https://example.com/a?b=1&amp;c=2">web</a><a href="mailto:a@example.com">mail</a><a href="tel:+81312345678">tel</a>' +
  "<hr><br>";

describe("cleanContentHTML", () => {
  test("keeps the editor's own markup intact", () => {
    expect(cleanContentHTML(editorMarkup)).toBe(editorMarkup);
  });

  test.each([
    ["script with its content", "a<script>alert(1)</script>b", "ab"],
    ["style sheet", "a<style>*{color:red}</style>b", "ab"],
    ["event-handler attributes", '<div onclick="x()" onmouseover="y()">t</div><b onload="z">u</b>', "<div>t</div><b>u</b>"],
    ["embedded frame with its content", 'a<iframe src="https://example.com">in</iframe>b', "ab"],
    ["image", 'a<img src="x" onerror="alert(1)">b', "ab"],
    ["object and embed", 'a<object data="x">o</object><embed src="y">b', "ab"],
    ["svg", 'a<svg onload="alert(1)"><circle r="1"></circle></svg>b', "ab"],
    ["text input", 'a<input type="text" value="v">b<input>c', "abc"],
    ["checkbox keeps only type and checked", '<input type="checkbox" checked="" name="n" onclick="x">', '<input type="checkbox" checked="">'],
    ["javascript link", '<a href="javascript:alert(1)">x</a>', "<a>x</a>"],
    ["entity-disguised javascript link", '<a href="jav&#x61;script&colon;alert(1)">x</a>', "<a>x</a>"],
    ["javascript link hidden by a tab and spaces", '<a href=" java\tscript:alert(1)">x</a>', "<a>x</a>"],
    ["data and file links", '<a href="data:text/html,x">d</a><a href="file:///etc/passwd">f</a>', "<a>d</a><a>f</a>"],
    ["relative link", '<a href="/local">r</a>', "<a>r</a>"],
    ["link attributes other than href", '<a href="https://e.com/" target="_blank" title="t">x</a>', '<a href="https://e.com/">x</a>'],
    ["extra style properties", '<span style="color: red; position: fixed; top: 0; font-weight: bold">t</span>', '<span style="color: red; font-weight: bold;">t</span>'],
    ["style with no allowed property", '<span style="position: fixed; background-image: url(x)">t</span>', "<span>t</span>"],
    ["other elements give their content", "<p>para</p><table><tbody><tr><td>cell</td></tr></tbody></table><font color=red>f</font>", "paracellf"],
    ["comments and data attributes", '<!-- c --><div data-x="1" class="k" id="i">t</div>', "<div>t</div>"],
  ])("drops %s", (_name, input, expected) => {
    expect(cleanContentHTML(input)).toBe(expected);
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
