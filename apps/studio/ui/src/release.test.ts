// @vitest-environment node
// The release build writes exactly the file set the desktop program packs.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { build } from 'vite';
import { afterAll, describe, expect, it } from 'vitest';
import { HOME_ITEM, NAV_GROUPS } from './frame/nav';

const out = mkdtempSync(join(tmpdir(), 'studio-ui-'));

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? files(full) : [relative(out, full)];
  });
}

/** A TrueType table's offset, or -1. */
function tableAt(font: Buffer, tag: string): number {
  for (let i = 0; i < font.readUInt16BE(4); i++) {
    const at = 12 + 16 * i;
    if (font.toString('latin1', at, at + 4) === tag) return font.readUInt32BE(at + 8);
  }
  return -1;
}

/** Whether a TrueType file's Unicode character map (format 4 or 12) maps `code`. */
function cmapHas(font: Buffer, code: number): boolean {
  const cmap = tableAt(font, 'cmap');
  if (cmap < 0) return false;
  const subtables = font.readUInt16BE(cmap + 2);
  for (let i = 0; i < subtables; i++) {
    const sub = cmap + font.readUInt32BE(cmap + 4 + 8 * i + 4);
    const format = font.readUInt16BE(sub);
    if (format === 4) {
      const segs = font.readUInt16BE(sub + 6) / 2;
      for (let s = 0; s < segs; s++) {
        const end = font.readUInt16BE(sub + 14 + 2 * s);
        const start = font.readUInt16BE(sub + 16 + 2 * segs + 2 * s);
        if (code >= start && code <= end && start !== 0xffff) return true;
      }
    } else if (format === 12) {
      const groups = font.readUInt32BE(sub + 12);
      for (let g = 0; g < groups; g++) {
        const at = sub + 16 + 12 * g;
        if (code >= font.readUInt32BE(at) && code <= font.readUInt32BE(at + 4)) return true;
      }
    }
  }
  return false;
}

/** The height of the outline that a TrueType file's format-12 character map gives `code`. */
function glyphHeight(font: Buffer, code: number): number {
  const cmap = tableAt(font, 'cmap');
  let glyph = -1;
  for (let i = 0; i < font.readUInt16BE(cmap + 2) && glyph < 0; i++) {
    const sub = cmap + font.readUInt32BE(cmap + 4 + 8 * i + 4);
    if (font.readUInt16BE(sub) !== 12) continue;
    for (let g = 0; g < font.readUInt32BE(sub + 12); g++) {
      const at = sub + 16 + 12 * g;
      const start = font.readUInt32BE(at);
      if (code >= start && code <= font.readUInt32BE(at + 4)) glyph = font.readUInt32BE(at + 8) + code - start;
    }
  }
  const long = font.readInt16BE(tableAt(font, 'head') + 50) === 1;
  const loca = tableAt(font, 'loca');
  const offset = long ? font.readUInt32BE(loca + 4 * glyph) : 2 * font.readUInt16BE(loca + 2 * glyph);
  const at = tableAt(font, 'glyf') + offset;
  return font.readInt16BE(at + 8) - font.readInt16BE(at + 4);
}

describe('release build', () => {
  afterAll(() => rmSync(out, { recursive: true, force: true }));

  it('writes one page, one script, one style sheet, the fonts with their licences and six pictures', async () => {
    await build({ root: process.cwd(), logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
    const list = files(out).sort();
    const script = list.find((f) => /^assets\/index-[\w-]{8}\.js$/.test(f));
    const sheet = list.find((f) => /^assets\/index-[\w-]{8}\.css$/.test(f));
    expect(script).toBeDefined();
    expect(sheet).toBeDefined();
    expect(list).toEqual(
      [
        'index.html',
        script!,
        sheet!,
        'fonts/Vazirmatn-Variable.ttf',
        'fonts/Vazirmatn-OFL.txt',
        'fonts/PelmoraSymbols.ttf',
        'fonts/PelmoraSymbols-copyright.txt',
        ...['hello', 'happy', 'think', 'worried', 'sleepy', 'celebrate'].map((m) => `pet/fox/${m}.webp`),
      ].sort(),
    );

    const html = readFileSync(join(out, 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="fa" dir="rtl">/);
    expect(html).toContain('<title>استودیوی پلمورا</title>');
    expect(html).toContain(`<script type="module" crossorigin src="/${script}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="/${sheet}">`);
    expect(html.match(/<script/g)).toHaveLength(1);
    expect(html).not.toMatch(/<style/);
    expect(html).toContain('<div id="root"></div>');

    expect(readFileSync(join(out, sheet!), 'utf8')).toContain('/fonts/Vazirmatn-Variable.ttf');
    expect(readFileSync(join(out, 'fonts/Vazirmatn-OFL.txt'), 'utf8')).toContain('SIL OPEN FONT LICENSE');
    // The navigation's symbols: one TrueType file of a few kilobytes, named in the style sheet's
    // font stack, and the licence it comes under. Every symbol of the navigation that Vazirmatn
    // lacks is in its character map and in its unicode-range; nothing else is cut.
    const css = readFileSync(join(out, sheet!), 'utf8');
    expect(css).toContain('/fonts/PelmoraSymbols.ttf');
    expect(css).toMatch(/--font-family:\s*"?'?Vazirmatn'?"?,\s*"?'?Pelmora Symbols/);
    const face = css.match(/@font-face\s*\{[^}]*PelmoraSymbols[^}]*\}/)?.[0] ?? '';
    const range = [...(face.match(/unicode-range:([^;}]*)/)?.[1] ?? '').matchAll(/U\+([0-9A-F]+)(?:-([0-9A-F]+))?/gi)].map(
      ([, a, b]) => [parseInt(a!, 16), parseInt(b ?? a!, 16)] as const,
    );
    const inRange = (code: number) => range.some(([a, b]) => code >= a && code <= b);
    const symbols = readFileSync(join(out, 'fonts/PelmoraSymbols.ttf'));
    const vazirmatn = readFileSync(join(out, 'fonts/Vazirmatn-Variable.ttf'));
    expect(symbols.readUInt32BE(0)).toBe(0x00010000);
    expect(symbols.length).toBeLessThan(16_384);
    const marks = [...new Set([HOME_ITEM, ...NAV_GROUPS.flatMap((g) => g.items)].map((i) => i.symbol.codePointAt(0)!))];
    const drawnBy = marks.map((code) => [
      code.toString(16),
      cmapHas(symbols, code) && inRange(code) ? 'symbols' : cmapHas(vazirmatn, code) ? 'vazirmatn' : 'none',
    ]);
    expect(drawnBy).toEqual(marks.map((code) => [code.toString(16), code === 0x2b ? 'vazirmatn' : 'symbols']));
    for (const code of [0x26d3, 0x2315]) expect(cmapHas(symbols, code)).toBe(true);
    // The magnifier, drawn at a small letter's height in its font, stands as tall as the chain.
    expect(glyphHeight(symbols, 0x2315) / glyphHeight(symbols, 0x26d3)).toBeCloseTo(1, 1);
    for (const code of [0x41, 0x2b, 0x2600, 0x1f50d]) expect(cmapHas(symbols, code)).toBe(false);
    expect(readFileSync(join(out, 'fonts/PelmoraSymbols-copyright.txt'), 'utf8')).toContain('SIL Open Font License');
    for (const m of ['hello', 'happy', 'think', 'worried', 'sleepy', 'celebrate']) {
      const webp = readFileSync(join(out, `pet/fox/${m}.webp`));
      expect(webp.subarray(0, 4).toString('latin1')).toBe('RIFF');
      expect(webp.subarray(8, 12).toString('latin1')).toBe('WEBP');
      // Extended header: alpha flag set, 320 x 320 canvas.
      expect(webp.subarray(12, 16).toString('latin1')).toBe('VP8X');
      expect(webp[20]! & 0x10).toBe(0x10);
      expect(webp.readUIntLE(24, 3) + 1).toBe(320);
      expect(webp.readUIntLE(27, 3) + 1).toBe(320);
    }
  }, 60_000);
});
