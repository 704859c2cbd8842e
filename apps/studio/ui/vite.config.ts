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

// The navigation's symbols are drawn by one shipped font, so that every row's mark has the same
// size whatever the desktop has installed (Vazirmatn draws none of them but "+"). The glyphs are cut
// from Noto Sans Symbols2 and Noto Sans Symbols (both in the Debian package fonts-noto-core, under the
// SIL Open Font License) with HarfBuzz's hb-subset when the page is built, the two cuts are joined
// into one file with fontTools (scripts/join-symbol-fonts.py, which also brings the magnifier, drawn
// at the height of a small letter, to the chain's height), and it is written under /fonts with the
// package's copyright file, which carries the licence. The style sheet's unicode-range names the
// same points.
const NOTO = '/usr/share/fonts/truetype/noto';
const SYMBOLS_CUTS: { font: string; unicodes: string }[] = [
  {
    font: `${NOTO}/NotoSansSymbols2-Regular.ttf`,
    unicodes: '21EA,25A3,25A4,25A6,25C8,25CE,25D0,25D1,25D4,260F,2611,2630,2637,265B,26D3,2706,2709,270D,270E,2726',
  },
  { font: `${NOTO}/NotoSansSymbols-Regular.ttf`, unicodes: '2302,2315,263A,2691,2699' },
];
const SYMBOLS_COPYRIGHT = '/usr/share/doc/fonts-noto-core/copyright';
const SYMBOLS_JOIN = fileURLToPath(new URL('./scripts/join-symbol-fonts.py', import.meta.url));
// The magnifier, fitted to the chain's height.
const SYMBOLS_FIT = '2315:26D3';

function symbolsFont(): Plugin {
  return {
    name: 'pelmora-symbols',
    apply: 'build',
    generateBundle() {
      const dir = mkdtempSync(join(tmpdir(), 'pelmora-symbols-'));
      try {
        const cuts = SYMBOLS_CUTS.map(({ font, unicodes }, i) => {
          const cut = join(dir, `cut-${i}.ttf`);
          execFileSync('hb-subset', [font, `--unicodes=${unicodes}`, `--output-file=${cut}`]);
          return cut;
        });
        const out = join(dir, 'symbols.ttf');
        // Debian's own Python, where python3-fonttools is installed.
        execFileSync('/usr/bin/python3', [SYMBOLS_JOIN, out, SYMBOLS_FIT, ...cuts], { stdio: ['ignore', 'ignore', 'pipe'] });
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
