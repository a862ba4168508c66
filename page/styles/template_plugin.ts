// Writes the page from its template at build time: the style sheet links in the head and the one
// classic script inside the wrapper element, which it starts the application in. No module
// scripts and no preload links: each window would resolve a module graph of its own.
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

export function pageTemplate(templatePath: URL): Plugin {
  return {
    name: "pinora-page-template",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const files = Object.values(bundle);
      const scripts = files.filter((f) => f.type === "chunk" && f.isEntry);
      if (scripts.length !== 1) throw new Error(`the page needs one script, the build made ${scripts.length}`);
      const links = files
        .filter((f) => f.type === "asset" && f.fileName.endsWith(".css"))
        .map((f) => `<link rel="stylesheet" href="/${f.fileName}" />`)
        .join("\n    ");
      const html = readFileSync(templatePath, "utf8")
        .replace("<!--pinora:preload-->", links)
        .replace("<!--pinora:start-->", `<script src="/${scripts[0].fileName}"></script>`);
      this.emitFile({ type: "asset", fileName: "index.html", source: html });
    },
  };
}
