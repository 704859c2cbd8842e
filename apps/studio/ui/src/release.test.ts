// @vitest-environment node
// The release build writes exactly the file set the desktop program packs.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { build } from 'vite';
import { afterAll, describe, expect, it } from 'vitest';

const out = mkdtempSync(join(tmpdir(), 'studio-ui-'));

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? files(full) : [relative(out, full)];
  });
}

describe('release build', () => {
  afterAll(() => rmSync(out, { recursive: true, force: true }));

  it('writes one page, one script, one style sheet, the font with its licence and six pictures', async () => {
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
