import { describe, expect, it } from 'vitest';
import { errorMessages, errorText, normalizeError } from './errors';
import { errorRows } from './errorRows';

const UNKNOWN = errorMessages['app.unknown']!.message;

describe('error table', () => {
  it('holds 334 distinct codes, nine of them with parameters', () => {
    const codes = errorRows.map(([c]) => c);
    expect(new Set(codes).size).toBe(334);
    expect(codes.every((c) => /^[a-z]+(_[a-z]+)*\.[a-z]+(_[a-z]+)*$/.test(c))).toBe(true);
    expect(errorRows.filter(([, r]) => r.params).map(([c]) => c).sort()).toEqual(
      [
        'assistant.request_too_long',
        'batch.too_large',
        'caption.brief_too_long',
        'curate.area_too_large',
        'curate.side_too_large',
        'imageai.gpu_busy',
        'imageai.gpu_held_by_text_model',
        'photo.carousel_size',
        'template.download_limit',
      ].sort(),
    );
  });

  it('uses exactly the declared parameters as placeholders, and no other braces', () => {
    for (const [code, row] of errorRows) {
      const placeholders = [...row.message.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
      expect(placeholders, code).toEqual(Object.keys(row.params ?? {}).sort());
      expect(row.message.replace(/\{\w+\}/g, ''), code).not.toMatch(/[{}]/);
      expect(row.message.trim(), code).not.toBe('');
    }
  });

  it('isolates every colour code left to right, so its "#" stays in front in a right-to-left sentence', () => {
    for (const [code, row] of errorRows) {
      for (const m of row.message.matchAll(/#[0-9a-z]+/gi)) {
        expect(row.message[m.index - 1], code).toBe('\u2066');
        expect(row.message[m.index + m[0].length], code).toBe('\u2069');
      }
    }
  });

  it('names Linux things, not Windows ones', () => {
    for (const [code, row] of errorRows) {
      expect(row.message, code).not.toMatch(/ویندوز|\.exe\b|WebView2/);
    }
  });
});

describe('normalizeError and errorText', () => {
  const getterCode = Object.defineProperty({ params: {} } as Record<string, unknown>, 'code', {
    get: () => 'auth.expired',
    enumerable: true,
  });
  const cases: [string, unknown, string][] = [
    ['plain text (a shell refusal)', 'event.listen not allowed', UNKNOWN],
    ['an exception', new Error('boom'), UNKNOWN],
    ['null', null, UNKNOWN],
    ['undefined', undefined, UNKNOWN],
    ['a number', 42, UNKNOWN],
    ['an array', ['auth.expired'], UNKNOWN],
    ['a known code', { code: 'auth.expired', params: {} }, 'نشست شما تمام شده است. دوباره وارد شوید.'],
    ['no params member', { code: 'auth.expired' }, UNKNOWN],
    ['a third member', { code: 'auth.expired', params: {}, message: 'x' }, UNKNOWN],
    ['an undeclared parameter', { code: 'auth.expired', params: { limit: 1 } }, UNKNOWN],
    ['params not a record', { code: 'auth.expired', params: [] }, UNKNOWN],
    ['an unknown code', { code: 'nope.never', params: {} }, UNKNOWN],
    ['an inherited name', { code: 'toString', params: {} }, UNKNOWN],
    ['constructor', { code: 'constructor', params: {} }, UNKNOWN],
    ['a code behind a getter', getterCode, UNKNOWN],
    ['limit 9 out of range', { code: 'template.download_limit', params: { limit: 9 } }, UNKNOWN],
    ['limit 0 out of range', { code: 'template.download_limit', params: { limit: 0 } }, UNKNOWN],
    ['limit 2.5', { code: 'template.download_limit', params: { limit: 2.5 } }, UNKNOWN],
    ['limit as text', { code: 'template.download_limit', params: { limit: '3' } }, UNKNOWN],
    ['a missing parameter', { code: 'imageai.gpu_busy', params: { free_mb: 10 } }, UNKNOWN],
  ];
  it.each(cases)('%s', (_name, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it('fills placeholders with grouped Persian digits', () => {
    expect(errorText({ code: 'template.download_limit', params: { limit: 3 } })).toContain('حداکثر ۳ قالب');
    const gpu = errorText({ code: 'imageai.gpu_busy', params: { free_mb: 10240, need_mb: 24576 } });
    expect(gpu).toContain('۱۰٬۲۴۰');
    expect(gpu).toContain('۲۴٬۵۷۶');
    const carousel = errorText({ code: 'photo.carousel_size', params: { min: 2, max: 10 } });
    expect(carousel).toContain('بین ۲ و ۱۰');
    expect(errorText({ code: 'imageai.gpu_busy', params: { free_mb: 0, need_mb: 4000000000 } })).toContain('۴٬۰۰۰٬۰۰۰٬۰۰۰');
  });

  it('answers a fresh record with only the declared parameters', () => {
    const input = { code: 'batch.too_large', params: { rows: 10, columns: 3, chars: 500 } };
    const out = normalizeError(input);
    expect(out).toEqual(input);
    expect(out.params).not.toBe(input.params);
    expect(normalizeError({ code: 'batch.too_large', params: { rows: 10, columns: 3, chars: 2 ** 60 } }).code).toBe('app.unknown');
  });

  it('never throws, even on hostile values', () => {
    const hostile = new Proxy(
      {},
      {
        ownKeys() {
          throw new Error('no');
        },
      },
    );
    expect(normalizeError(hostile).code).toBe('app.unknown');
    expect(errorText(Object.create(null))).toBe(UNKNOWN);
  });
});
