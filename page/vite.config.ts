import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The page is one HTML file plus hashed assets, embedded into the executable at build time.
export default defineConfig({
  root: "styles",
  publicDir: "../public",
  base: "/",
  plugins: [svelte()],
  build: {
    outDir: "../build",
    emptyOutDir: true,
    assetsDir: "_app/immutable",
    target: "es2022",
    modulePreload: { polyfill: false },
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
