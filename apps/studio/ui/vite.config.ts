import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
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

// The navigation's chain symbol (U+26D3) is drawn by no font the page ships and by few a desktop
// has: the one glyph is cut from Noto Sans Symbols2 (the Debian package fonts-noto-core, under the
// SIL Open Font License) with HarfBuzz's hb-subset when the page is built, and written under /fonts
// with the package's copyright file, which carries the licence.
const SYMBOLS_SOURCE = '/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf';
const SYMBOLS_COPYRIGHT = '/usr/share/doc/fonts-noto-core/copyright';
const SYMBOLS_UNICODES = '26D3';

function symbolsFont(): Plugin {
  return {
    name: 'pelmora-symbols',
    apply: 'build',
    generateBundle() {
      const dir = mkdtempSync(join(tmpdir(), 'pelmora-symbols-'));
      try {
        const out = join(dir, 'symbols.ttf');
        execFileSync('hb-subset', [SYMBOLS_SOURCE, `--unicodes=${SYMBOLS_UNICODES}`, `--output-file=${out}`]);
        this.emitFile({ type: 'asset', fileName: 'fonts/PelmoraSymbols.ttf', source: readFileSync(out) });
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
      this.emitFile({ type: 'asset', fileName: 'fonts/PelmoraSymbols-copyright.txt', source: readFileSync(SYMBOLS_COPYRIGHT) });
    },
  };
}

// The native command set, read from the desktop program's data file when the front end is built
// (and tested): `import { COMMAND_SET } from 'virtual:studio-commands'`. The tests hold every call
// of the page to it.
const COMMANDS_DIR = fileURLToPath(new URL('../commands/', import.meta.url));
const COMMANDS_MODULE = 'virtual:studio-commands';

/** The first field of every line that is not blank and not a comment. */
function dataNames(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.replace(/#.*/, '').trim().split('\t')[0]!.trim())
    .filter((name) => name !== '');
}

function studioCommands(): Plugin {
  const file = join(COMMANDS_DIR, 'command_set.tsv');
  return {
    name: 'pelmora-studio-commands',
    resolveId: (id) => (id === COMMANDS_MODULE ? `\0${COMMANDS_MODULE}` : null),
    load(id) {
      if (id !== `\0${COMMANDS_MODULE}`) return null;
      this.addWatchFile(file);
      return `export const COMMAND_SET = ${JSON.stringify(dataNames(readFileSync(file, 'utf8')))};\n`;
    },
  };
}

// The cloud service's default address is a build setting (PELMORA_SERVER_URL).
const defaultServer = process.env.PELMORA_SERVER_URL ?? 'https://pelmora.app';

export default defineConfig({
  plugins: [react(), vazirmatnFont(), symbolsFont(), studioCommands()],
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
    // Page tests render the whole app in strict mode; a machine shared by several builds is slow.
    testTimeout: 20_000,
    include: ['src/**/*.test.{ts,tsx}'],
    css: { modules: { classNameStrategy: 'non-scoped' } },
  },
});
