// The vocabulary of post formats that every page turning a photo into a post shares: the format
// rows the native side supplies, their names and limits, and the Persian sentences of caption
// problems. Characters are counted as code points (an emoji counts once).
import { errorMessages } from '../../core/errors';
import { codePointCount } from '../codePoints';
import type { PlatformFormat, TextIssue } from '../../core/commands.gen';

export type PostFormat = PlatformFormat;

export type CaptionIssue = TextIssue;

/** "instagram/post". */
export const formatKey = (f: Pick<PostFormat, 'network' | 'format'>): string => `${f.network}/${f.format}`;

/** The caption limit: `text.caption`, else `text.description`, else none. */
export function captionLimit(f: PostFormat): number | undefined {
  if (typeof f.text.caption === 'number') return f.text.caption;
  if (typeof f.text.description === 'number') return f.text.description;
  return undefined;
}

/** False only when the caption limit is exactly 0. */
export const hasCaption = (f: PostFormat): boolean => captionLimit(f) !== 0;

/** Characters as the network counts them: code points. */
export const charCount = codePointCount;

export const networkNames: Readonly<Record<string, string>> = {
  instagram: 'اینستاگرام',
  pinterest: 'پینترست',
  website: 'وب‌سایت',
  telegram: 'تلگرام',
  facebook: 'فیس‌بوک',
  youtube: 'یوتیوب',
  linkedin: 'لینکدین',
  x: 'ایکس',
};

/** The network's Persian name; an unknown identifier as it stands. */
export const networkName = (id: string): string => (Object.prototype.hasOwnProperty.call(networkNames, id) ? networkNames[id]! : id);

const persian = new Intl.NumberFormat('fa-IR');

/** A value that reads as a finite number in Persian digits with grouping, else its text; none is empty. */
export function formatPersianNumber(value: unknown): string {
  if (value === undefined || value === null) return '';
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? persian.format(n) : String(value);
}

/** "1080 × 1350 پیکسل" in Persian digits. */
export const sizeText = (f: Pick<PostFormat, 'width' | 'height'>): string =>
  `${formatPersianNumber(f.width)} × ${formatPersianNumber(f.height)} پیکسل`;

export const blockingCaptionCodes: ReadonlySet<string> = new Set([
  'caption.blocked_term',
  'caption.too_long',
  'caption.too_many_hashtags',
  'caption.not_allowed',
  'caption.check_failed',
]);

export const isBlockingIssue = (issue: Pick<CaptionIssue, 'code'>): boolean => blockingCaptionCodes.has(issue.code);

const ISSUE_TEXTS: Readonly<Record<string, string>> = {
  'caption.blocked_term': 'عبارت «{term}» در سیاست نوشتن این برند ممنوع است.',
  'caption.too_long': 'متن {length} نویسه است؛ این شبکه حداکثر {limit} نویسه می‌پذیرد.',
  'caption.too_many_hashtags': '{count} هشتگ دارد؛ این شبکه حداکثر {limit} هشتگ می‌پذیرد.',
  'caption.not_allowed': '{format} کپشن ندارد؛ پیام باید داخل خود تصویر باشد.',
  'caption.preferred_term': '«{term}» در دفتر برند جایگزین دارد؛ واژهٔ ترجیحی برند را به کار ببرید.',
  'caption.emoji_rule': 'دفتر برند می‌گوید این برند شکلک به کار نمی‌برد.',
  'caption.price_hidden': 'دفتر برند می‌گوید قیمت در متن‌ها نیاید.',
  'caption.unverified_number': 'عدد {number} در اطلاعات محصول یا توضیح شما نبود؛ درستی آن را بررسی کنید.',
  'caption.policy_unknown': 'سیاست نوشتن این برند از سرور خوانده نشد؛ عبارت‌های ممنوع بررسی نشد.',
};

/** One sentence for a caption issue; numbers in Persian digits. */
export function captionIssueText(issue: CaptionIssue): string {
  if (issue.code === 'caption.check_failed') return errorMessages['caption.check_failed']?.message ?? '';
  const template = Object.prototype.hasOwnProperty.call(ISSUE_TEXTS, issue.code) ? ISSUE_TEXTS[issue.code]! : undefined;
  if (!template) return 'متن با یکی از قواعد برند یا شبکه نمی‌خواند.';
  return template.replace(/\{(\w+)\}/g, (_, name: string) => {
    const v = issue.params?.[name];
    if (v === undefined) return '';
    return name === 'term' || name === 'format' ? v : formatPersianNumber(v);
  });
}

/** What the crop did with the photo's colours, when the person should know. */
export function colourNote(color: string | undefined): string {
  if (color === 'converted_to_srgb') return 'رنگ‌های عکس به sRGB (استاندارد شبکه‌ها) تبدیل شد.';
  if (color === 'profile_ignored') return 'پروفایل رنگ عکس خوانده نشد؛ ممکن است رنگ‌ها کمی فرق کنند.';
  return '';
}
