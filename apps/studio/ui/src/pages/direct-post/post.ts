// What the direct-post wizard derives from its state: the keys that tie a crop and a caption
// check to what they were made for, the focus a click sets, the keywords of a request and the
// structure lines of a written caption.
import type { CaptionSeo, Focus } from '../../core/commands.gen';
import { captionLimit, charCount, formatPersianNumber, hasCaption, networkName, sizeText, type PostFormat } from '../../widgets/post/formats';

export type { Focus } from '../../core/commands.gen';

export const directPostSteps = ['عکس', 'اندازه و برش', 'متن', 'حساب و زمان'] as const;

/** The most characters of the brief and of the keywords. */
export const BRIEF_MAX = 600;
export const KEYWORDS_MAX = 200;
/** The longest caption the queue stores, whatever the format. */
export const QUEUE_CAPTION_MAX = 50_000;

/** What the caption box takes: the format's caption limit, else what the queue stores. */
export const captionBoxLimit = (f: PostFormat): number => captionLimit(f) ?? QUEUE_CAPTION_MAX;

export const focusPresets: readonly (readonly [string, Focus])[] = [
  ['وسط', { x: 0.5, y: 0.5 }],
  ['بالا', { x: 0.5, y: 0.2 }],
  ['پایین', { x: 0.5, y: 0.8 }],
  ['راست', { x: 0.8, y: 0.5 }],
  ['چپ', { x: 0.2, y: 0.5 }],
];

export const postGoals: readonly (readonly [string, string])[] = [
  ['introduce', 'معرفی محصول یا خدمت تازه'],
  ['sell', 'فروش مستقیم'],
  ['offer', 'تخفیف و پیشنهاد ویژه'],
  ['awareness', 'آشنایی با برند'],
  ['engage', 'گفت‌وگو با مخاطب'],
];

const captionAngles: Readonly<Record<string, string>> = { benefit: 'فایده‌محور', story: 'داستانی', question: 'پرسشی' };
export const angleName = (angle: string): string =>
  Object.prototype.hasOwnProperty.call(captionAngles, angle) ? captionAngles[angle]! : angle;

/** Whether a preset is the current focus (both coordinates within 0.01). */
export const isPresetFocus = (preset: Focus, focus: Focus): boolean =>
  Math.abs(preset.x - focus.x) < 0.01 && Math.abs(preset.y - focus.y) < 0.01;

/** The key a crop is made for: folder, photo, format and focus (three decimals). */
export const cropKey = (folder: string, photo: string, format: string, focus: Focus): string =>
  `${folder}|${photo}|${format}|${focus.x.toFixed(3)},${focus.y.toFixed(3)}`;

/** The key a caption check is made for. */
export const captionKey = (brandId: string, format: string, caption: string): string =>
  JSON.stringify([brandId, format, caption]);

/** The title limit: the format's title limit, capped at 200 (200 without one). */
export const titleLimit = (f: PostFormat | undefined): number => Math.min(f?.text.title ?? 200, 200);

/** The small line under a format's label: its network (unless the label already names it) and its size. */
export function formatNote(f: PostFormat): string {
  const network = networkName(f.network);
  return f.label_fa.includes(network) ? sizeText(f) : `${network} · ${sizeText(f)}`;
}

/** The formats a single photo can become: posts and stories that take one picture. */
export const offeredFormats = (formats: readonly PostFormat[]): PostFormat[] =>
  formats.filter((f) => (f.format === 'post' || f.format === 'story') && f.media[0] <= 1 && f.media[1] >= 1);

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/**
 * The focus a click sets on a picture shown contained and centred in its box: the click's offset
 * from the shown picture's corner over the shown size, each clamped to 0..1.
 */
export function focusFromClick(
  box: { width: number; height: number },
  natural: { width: number; height: number },
  click: { x: number; y: number },
): Focus {
  let scale = Math.min(box.width / natural.width, box.height / natural.height);
  if (!Number.isFinite(scale) || Number.isNaN(scale)) scale = 1;
  const shownW = natural.width * scale;
  const shownH = natural.height * scale;
  const left = (box.width - shownW) / 2;
  const top = (box.height - shownH) / 2;
  return { x: clamp01((click.x - left) / shownW || 0), y: clamp01((click.y - top) / shownH || 0) };
}

/** Keywords as typed: split at commas (Latin or Persian) and line breaks, trimmed, empties dropped. */
export const splitKeywords = (text: string): string[] =>
  text
    .split(/[,،\n\r]/)
    .map((k) => k.trim())
    .filter((k) => k !== '');

/** A typed local date-time as whole Unix seconds, or none when it is not a valid time. */
export function scheduledSeconds(local: string): number | null {
  if (!local) return null;
  const ms = new Date(local).getTime();
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

/** The parts of a caption's keyword report the structure lines read. */
export type CaptionSeoEntry = Pick<CaptionSeo, 'keyword' | 'hook_limit' | 'target' | 'hashtag_room'>;

export interface StructureLine {
  done: boolean;
  text: string;
}

const HASHTAG = /#[^\s#]+/g;
const SPACE = /\s/;
const isSpace = (c: string) => SPACE.test(c);

/**
 * `text` without its closing run of hashtags ("#" and a run of characters that are neither white
 * space nor "#", with white space between them or none), trimmed. One pass from the end: a regular
 * expression anchored at the end would try every position of the text and take time quadratic in
 * its length.
 */
export function withoutClosingHashtags(text: string): string {
  let cut = text.length;
  let i = text.length;
  while (i > 0 && isSpace(text[i - 1]!)) i--;
  while (i > 0) {
    let j = i;
    while (j > 0 && text[j - 1] !== '#' && !isSpace(text[j - 1]!)) j--;
    if (j === i || j === 0 || text[j - 1] !== '#') break;
    cut = j - 1;
    i = cut;
    while (i > 0 && isSpace(text[i - 1]!)) i--;
  }
  return text.slice(0, cut).trim();
}

/** Advice on a caption's structure by a variant's figures; it never blocks the step. */
export function structureLines(caption: string, seo: CaptionSeoEntry, limit: number | undefined): StructureLine[] {
  const trimmed = caption.trim();
  const lineEnd = trimmed.search(/\r?\n/);
  const firstLine = lineEnd < 0 ? trimmed : trimmed.slice(0, lineEnd);
  const tags = trimmed.match(HASHTAG) ?? [];
  const body = withoutClosingHashtags(trimmed);
  const n = formatPersianNumber;
  const lines: StructureLine[] = [];
  if (seo.keyword)
    lines.push({ done: firstLine.includes(seo.keyword), text: `کلیدواژهٔ اصلی «${seo.keyword}» در خط اول است` });
  const hook = charCount(firstLine);
  lines.push({
    done: hook <= seo.hook_limit,
    text: `خط اول (${n(hook)} نویسه) پیش از «…بیشتر» کامل دیده می‌شود (حداکثر ${n(seo.hook_limit)})`,
  });
  if (seo.target) {
    const len = charCount(body);
    lines.push({
      done: len >= seo.target[0] && (limit === undefined || len <= limit),
      text: `طول متن ${n(len)} نویسه است؛ برای این شبکه ${n(seo.target[0])} تا ${n(seo.target[1])} مناسب است`,
    });
  }
  lines.push({
    done: tags.length >= 1 && tags.length <= seo.hashtag_room,
    text: `${n(tags.length)} هشتگ (این شبکه تا ${n(seo.hashtag_room)} را می‌پذیرد)`,
  });
  return lines;
}

/** The caption the post carries: trimmed, empty for a format without caption. */
export const postCaption = (f: PostFormat | undefined, caption: string): string =>
  f && !hasCaption(f) ? '' : caption.trim();
