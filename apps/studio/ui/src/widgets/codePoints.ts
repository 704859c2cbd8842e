// Characters as people count them: code points, so that an emoji counts once. The browser's
// `maxLength` and a string's length count UTF-16 units instead. Every function here looks at each
// unit at most a few times, so a pasted text of megabytes costs milliseconds.

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The code points of `text`, counted without copying it; past `stop`, counting stops at stop + 1. */
export function codePointCount(text: string, stop = Infinity): number {
  let n = 0;
  for (let i = 0; i < text.length && n <= stop; i++, n++) if (isHigh(text.charCodeAt(i)) && isLow(text.charCodeAt(i + 1))) i++;
  return n;
}

/** The longest beginning of `text` with at most `max` code points (looks at no more than that). */
export function fitCodePoints(text: string, max: number): string {
  if (max <= 0) return '';
  if (text.length <= max) return text;
  let i = 0;
  for (let n = 0; n < max && i < text.length; n++) i += isHigh(text.charCodeAt(i)) && isLow(text.charCodeAt(i + 1)) ? 2 : 1;
  return text.slice(0, i);
}

/**
 * What a field limited to `max` code points keeps when its text goes from `before` to `after`:
 * null when `after` may stay (it fits, or it is no longer than `before`, as when shortening a text
 * that was already too long); otherwise the text with only as much of the inserted part as fits,
 * and the caret after it. The work is bounded by `before` and `max`, however long `after` is.
 */
export function limitEdit(before: string, after: string, max: number): { value: string; caret: number } | null {
  if (after.length <= max) return null;
  const had = codePointCount(before);
  const bound = Math.max(max, had);
  if (codePointCount(after, bound) <= bound) return null;
  // The edit replaced before[p, before.length - s) by after[p, after.length - s).
  const most = Math.min(before.length, after.length);
  let p = 0;
  while (p < most && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  if (p > 0 && isHigh(after.charCodeAt(p - 1))) p--;
  let s = 0;
  while (s < most - p && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  if (s > 0 && isLow(after.charCodeAt(after.length - s)) && isHigh(after.charCodeAt(after.length - s - 1))) s--;
  const kept = had - codePointCount(before.slice(p, before.length - s));
  const inserted = fitCodePoints(after.slice(p, after.length - s), max - kept);
  return { value: after.slice(0, p) + inserted + after.slice(after.length - s), caret: p + inserted.length };
}
