import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The Persian font and its licence come from the npm package and are written under /fonts in the
// release folder with fixed names; the style sheet points at that path.
function vazirmatnFont(): Plugin {
  const require = createRequire(import.meta.url);
  const root = dirname(require.resolve('vazirmatn/package.json'));
  return {
    name: 'pelmora-vazirmatn',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'fonts/Vazirmatn-Variable.ttf',
        source: readFileSync(join(root, 'fonts/variable/Vazirmatn[wght].ttf')),
      });
      this.emitFile({
        type: 'asset',
        fileName: 'fonts/Vazirmatn-OFL.txt',
        source: readFileSync(join(root, 'OFL.txt')),
      });
    },
  };
}

// The cloud service's default address is a build setting (PELMORA_SERVER_URL).
const defaultServer = process.env.PELMORA_SERVER_URL ?? 'https://pelmora.app';

export default defineConfig({
  plugins: [react(), vazirmatnFont()],
  define: {
    __PELMORA_DEFAULT_SERVER__: JSON.stringify(defaultServer),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        // The one style sheet carries the entry's name, like the script.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/testing/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: { modules: { classNameStrategy: 'non-scoped' } },
  },
});
