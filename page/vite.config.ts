import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { pageTemplate } from "./styles/template_plugin.ts";

// The page is one HTML file plus hashed assets, embedded into the executable at build time.
export default defineConfig({
  root: "styles",
  publicDir: "../public",
  base: "/",
  plugins: [svelte(), pageTemplate()],
  build: {
    outDir: "../build",
    emptyOutDir: true,
    assetsDir: "_app/immutable",
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The template, the start module and the application module (loaded by the template).
      input: { index: "styles/index.html", start: "main.ts", app: "app/app.ts" },
      preserveEntrySignatures: "exports-only",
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
