import { defineConfig } from "vitest/config";

// The test runner's reporter calls Map.groupBy, which Node 20 lacks.
if (!("groupBy" in Map)) {
  Object.defineProperty(Map, "groupBy", {
    value<K, V>(items: Iterable<V>, key: (item: V, index: number) => K): Map<K, V[]> {
      const groups = new Map<K, V[]>();
      let i = 0;
      for (const item of items) {
        const k = key(item, i++);
        const group = groups.get(k);
        if (group) group.push(item);
        else groups.set(k, [item]);
      }
      return groups;
    },
  });
}
import { readFileSync } from "node:fs";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { pageTemplate } from "./styles/template_plugin";

// Settings of the program that the page shows, from its package manifest.
const manifest = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8"));

// The page is one HTML file, one classic script and its style sheet plus hashed assets, embedded
// into the executable at build time.
export default defineConfig({
  root: ".",
  publicDir: "public",
  base: "/",
  plugins: [svelte(), pageTemplate(new URL("./styles/index.html", import.meta.url))],
  define: {
    __HOME_PAGE_URL__: JSON.stringify(manifest.homepage),
    // A classic script has no module address; the WebP encoder finds its code by the page's,
    // and the build gives every asset an absolute path. (Tests run as modules.)
    ...(process.env.VITEST ? {} : { "import.meta.url": "self.location.href", "import.meta.resolve": "undefined" }),
  },
  build: {
    outDir: "build",
    emptyOutDir: true,
    assetsDir: "_app/immutable",
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      input: { page: "main.ts" },
      output: {
        // One script: the WebP encoder, imported when first needed, comes with it.
        format: "iife",
        entryFileNames: "_app/immutable/[name]-[hash].js",
        assetFileNames: "_app/immutable/[name]-[hash][extname]",
        // Escaped, the Japanese texts leave the script 8-bit: the web view keeps a source with
        // any other character as 16-bit text, in each window that loads it.
        charset: "ascii",
      },
    },
  },
  test: {
    root: ".",
    environment: "jsdom",
    passWithNoTests: true,
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**", "build/**"],
  },
  resolve: process.env.VITEST ? { conditions: ["browser"] } : undefined,
});
