// The words and small formatters that the assistant's step results share: post kinds, production
// states, scenario kinds, "network/format" labels, picture sizes, and safe readers of the result
// records (a result is written by the native side, so every member is read defensively).
import { formatCount, toPersianDigits } from '../widgets/format';
import { networkName } from '../widgets/post/formats';

export type Rec = Record<string, unknown>;

export const postKindLabels: Readonly<Record<string, string>> = {
  post: 'پست',
  story: 'استوری',
  carousel: 'کاروسل',
  article: 'مطلب سایت',
};

export const productionStateLabels: Readonly<Record<string, string>> = {
  running: 'در حال اجرا',
  done: 'تمام شد',
  canceled: 'متوقف شد',
  interrupted: 'با بستن برنامه نیمه‌تمام ماند',
  abandoned: 'رها شد',
};

export const scenarioPerLabels: Readonly<Record<string, string>> = {
  product: 'برای هر محصول',
  set: 'برای یک مجموعه',
  campaign: 'برای کمپین',
};

/** The label of a word in a table, or the word itself when the table has none. */
export const labelOf = (labels: Readonly<Record<string, string>>, word: unknown): string => {
  const w = typeof word === 'string' ? word : '';
  return Object.prototype.hasOwnProperty.call(labels, w) ? labels[w]! : w;
};

export const rec = (v: unknown): Rec => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Rec) : {});
export const recs = (v: unknown): Rec[] =>
  Array.isArray(v) ? v.filter((e): e is Rec => !!e && typeof e === 'object' && !Array.isArray(e)) : [];
export const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const str = (v: unknown): string => (typeof v === 'string' ? v : '');
export const strs = (v: unknown): string[] => arr(v).filter((s): s is string => typeof s === 'string');
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
/** A whole number in Persian digits with grouping; an unknown one as "—". */
export const n = formatCount;
export const positive = (v: unknown): boolean => (num(v) ?? 0) > 0;

/** A format as `formatLabel` names it: a story is "استوری", any other format "پست". */
export const formatWord = (format: string): string => (format === 'story' ? 'استوری' : 'پست');

/** "instagram/story" → "اینستاگرام (استوری)"; a format other than a story reads "(پست)". */
export function formatLabel(key: unknown): string {
  const text = str(key);
  const cut = text.indexOf('/');
  if (cut < 0) return networkName(text);
  const format = text.slice(cut + 1);
  const network = networkName(text.slice(0, cut));
  if (format === '') return network;
  return `${network} (${formatWord(format)})`;
}

/** A picture size: Persian digits without grouping. */
export const sizeOf = (width: unknown, height: unknown): string =>
  `${toPersianDigits(String(num(width) ?? 0))}×${toPersianDigits(String(num(height) ?? 0))}`;
