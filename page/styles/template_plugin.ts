// Fills the page template at build time: the style sheets of the start and application modules
// and of everything they import, and the start script in the wrapper. No module preload links:
// the imports ask for what they need, and a module preloaded beside them was fetched twice.
import type { Plugin } from "vite";

interface ChunkLike {
  type: "chunk";
  fileName: string;
  name: string;
  isEntry: boolean;
  imports: string[];
  viteMetadata?: { importedCss: Set<string> };
}

export function pageTemplate(): Plugin {
  return {
    name: "pinora-page-template",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return html;
        const chunks = Object.values(bundle).filter((c): c is never & ChunkLike => c.type === "chunk") as ChunkLike[];
        const entry = (name: string) => {
          const c = chunks.find((x) => x.isEntry && x.name === name);
          if (!c) throw new Error(`page entry ${name} missing`);
          return c;
        };
        const start = entry("start");
        const app = entry("app");
        const seen = new Set<string>();
        const css = new Set<string>();
        const visit = (fileName: string) => {
          if (seen.has(fileName)) return;
          seen.add(fileName);
          const c = chunks.find((x) => x.fileName === fileName);
          if (!c) return;
          c.viteMetadata?.importedCss.forEach((f) => css.add(f));
          c.imports.forEach(visit);
        };
        visit(start.fileName);
        visit(app.fileName);
        const links = [...css].map((f) => `<link rel="stylesheet" href="/${f}" />`).join("\n    ");
        const script = [
          "<script>",
          "      {",
          '        window.__pinora_start = { base: "" };',
          "        const element = document.currentScript.parentElement;",
          `        Promise.all([import("/${start.fileName}"), import("/${app.fileName}")]).then(([kit, app]) => {`,
          "          kit.start(app, element);",
          "        });",
          "      }",
          "    </script>",
        ].join("\n");
        // Vite's own entry tags are replaced by the links above.
        const cleaned = html
          .replace(/\s*<script type="module"[^>]*><\/script>/g, "")
          .replace(/\s*<link rel="(modulepreload|stylesheet)"[^>]*>/g, "");
        return cleaned.replace("<!--pinora:preload-->", links).replace("<!--pinora:start-->", script);
      },
    },
  };
}
