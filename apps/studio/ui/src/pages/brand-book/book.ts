// The brand book as the page edits it, the edit step's copy and comparison, and the page's tables.
import type { BrandBook, Contact as BrandContact } from '../../core/commands.gen';
import { codePointCount } from '../../widgets/codePoints';
import { persianDateText } from '../../widgets/format';

export type Choice<T extends string> = T | null;

export type { BrandBook, BrandBookView as BookView, Contact as BrandContact } from '../../core/commands.gen';

/** The book's JSON text: two books differ exactly when their texts do. */
export const bookText = (book: unknown): string => JSON.stringify(book);

/** A deep copy of a book (plain JSON data). */
export const copyBook = <T>(book: T): T => structuredClone(book);

/** The edit step: the change runs on a deep copy, which becomes the working copy. */
export function editBook<T>(working: T | null, change: (draft: T) => void): T | null {
  if (working === null) return null;
  const copy = copyBook(working);
  change(copy);
  return copy;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** A list entry's id: the prefix letter and eight random base-36 characters. */
export function newEntryId(prefix: 'r' | 's' | 'o' | 'c'): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  let id = prefix;
  for (const b of bytes) id += BASE36[b % 36];
  return id;
}

/** Today's date (UTC) as a date input holds it. */
export const todayUtc = (now = new Date()) => now.toISOString().slice(0, 10);

export type TabId = 'voice' | 'visual' | 'commerce' | 'plan' | 'campaigns' | 'rules' | 'learned' | 'versions';

export const TABS: readonly { id: TabId; label: string }[] = [
  { id: 'voice', label: 'صدا و متن' },
  { id: 'visual', label: 'تصویر' },
  { id: 'commerce', label: 'فروش و قیمت' },
  { id: 'plan', label: 'مخاطب و زمان‌بندی' },
  { id: 'campaigns', label: 'کمپین‌ها' },
  { id: 'rules', label: 'قاعده‌ها' },
  { id: 'learned', label: 'آموخته‌ها' },
  { id: 'versions', label: 'نسخه‌ها' },
];

export const GAPS: Readonly<Record<string, { tab: TabId; label: string }>> = {
  persona: { tab: 'voice', label: 'برند در یکی دو جمله چه کسی است' },
  do_dont: { tab: 'voice', label: 'چه چیزی همیشه یا هرگز نوشته شود' },
  cta: { tab: 'voice', label: 'عبارت‌های دعوت به اقدام' },
  emoji: { tab: 'voice', label: 'شکلک' },
  length: { tab: 'voice', label: 'طول کپشن' },
  palette: { tab: 'visual', label: 'رنگ‌های برند' },
  backdrop_styles: { tab: 'visual', label: 'یک سبک پس‌زمینه' },
  show_prices: { tab: 'commerce', label: 'نمایش قیمت' },
  contact: { tab: 'commerce', label: 'راه‌های تماس' },
  schedule: { tab: 'plan', label: 'ساعت انتشار' },
  audience: { tab: 'plan', label: 'مخاطب' },
};

/** A gap's tab and label; an unknown gap shows its id and opens the voice tab. */
export const gapOf = (id: string) => GAPS[id] ?? { tab: 'voice' as TabId, label: id };

const blank = (text: string) => text.trim() === '';
const SPACE = /\s/;
const LINE_BREAK = /[\u0000-\u001f\u007f-\u009f]/;

/** A phone as the book keeps it: Latin digits and "+" only, at most 40. */
export const phoneInvalid = (p: string) => p === '' || p.length > 40 || !/^[+0-9]+$/.test(p);
/** An e-mail address: an "@", no white space or line break, at most 120 characters. */
export const emailInvalid = (e: string) => !e.includes('@') || SPACE.test(e) || LINE_BREAK.test(e) || codePointCount(e) > 120;
/** The website: empty, or a secure address ("https://…") without white space. */
export const websiteInvalid = (w: string) => w !== '' && (!w.startsWith('https://') || w.length < 8 || SPACE.test(w) || LINE_BREAK.test(w));

/**
 * The fields the book cannot be saved with, by the element id each has, in the order of the tabs:
 * entries added and left empty, and contact lines of the wrong shape. The page marks them after a
 * refused save and takes the keyboard to the first.
 */
export function bookProblems(book: BrandBook): { tab: TabId; id: string }[] {
  const out: { tab: TabId; id: string }[] = [];
  const at = (tab: TabId, id: string, bad: boolean) => bad && out.push({ tab, id });
  book.voice.preferred_terms.forEach((p, i) => {
    at('voice', `term-use-${i}`, blank(p.use));
    at('voice', `term-instead-${i}`, blank(p.instead_of));
  });
  book.voice.sample_captions.forEach((s, i) => at('voice', `sample-${i}`, blank(s.text)));
  book.voice.hashtag_sets.forEach((h, i) => at('voice', `tags-name-${i}`, blank(h.name)));
  book.visual.backdrop_styles.forEach((s, i) => at('visual', `style-prompt-${i}`, blank(s.prompt_en)));
  // A book without a contact is edited as one with every part empty.
  const contact: BrandContact = book.commerce.contact ?? { phones: [], emails: [], address: '', website: '', hours: '', socials: [] };
  contact.phones.forEach((p, i) => at('commerce', `phone-${i}`, phoneInvalid(p)));
  contact.emails.forEach((e, i) => at('commerce', `email-${i}`, emailInvalid(e)));
  at('commerce', 'contact-website', websiteInvalid(contact.website));
  contact.socials.forEach((s, i) => at('commerce', `social-${i}`, s.handle === ''));
  book.occasions.custom.forEach((o, i) => at('plan', `occasion-title-${i}`, blank(o.title_fa)));
  book.campaigns.forEach((c, i) => {
    at('campaigns', `campaign-title-${i}`, blank(c.title));
    at('campaigns', `campaign-to-${i}`, c.to < c.from);
  });
  book.rules.forEach((r, i) => at('rules', `rule-${i}`, blank(r.text)));
  return out;
}

export const RULE_SCOPES: readonly { value: string; label: string }[] = [
  { value: 'all', label: 'همه' },
  { value: 'caption', label: 'کپشن' },
  { value: 'title', label: 'عنوان' },
  { value: 'image', label: 'تصویر' },
  { value: 'story', label: 'استوری' },
  { value: 'carousel', label: 'کاروسل' },
  { value: 'article', label: 'مقاله' },
];

export const MEMORY_KINDS: readonly { value: string; label: string }[] = [
  { value: 'approved_caption', label: 'کپشن پذیرفته‌شده' },
  { value: 'edited_caption', label: 'کپشن اصلاح‌شدهٔ شما' },
  { value: 'rejected_caption', label: 'کپشن رد‌شده' },
  { value: 'visual_pref', label: 'سلیقهٔ تصویر' },
  { value: 'template_choice', label: 'قالب انتخابی' },
  { value: 'decision', label: 'تصمیم پیشین' },
  { value: 'campaign_note', label: 'یادداشت کمپین' },
];

export const IMPORT_ORIGINS: Readonly<Record<string, string>> = {
  profile: 'از پروفایل پلمورا',
  kit: 'از رنگ‌های برند',
  identity: 'از هویت برند',
  user: 'نوشتهٔ شما',
  web: 'از سایت برند',
};

export const RULES_MAX = 200;

const timeFormat = new Intl.DateTimeFormat('fa-IR', { dateStyle: 'short', timeStyle: 'short' });

/** Unix seconds with the Persian locale's short date and time; empty for no time. */
export const formatBookTime = (unix: unknown) =>
  typeof unix === 'number' && Number.isFinite(unix) && unix > 0 ? persianDateText(timeFormat, new Date(unix * 1000)) : '';

const dayFormat = new Intl.DateTimeFormat('fa-IR');

/** A year-month-day date shown in the Persian calendar, taken at noon local time; unreadable: empty. */
export function formatBookDate(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return '';
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
  return Number.isNaN(d.getTime()) ? '' : persianDateText(dayFormat, d);
}

// Limits the forms keep (entries and characters) and the choices they offer.
export const LIMITS = {
  phones: 6,
  emails: 6,
  feedTimes: 6,
  storyTimes: 8,
  sampleCaptions: 30,
  sampleCaptionChars: 1200,
  palette: 12,
  backdropStyles: 30,
  customOccasions: 40,
  leadDays: 120,
  campaigns: 60,
  socials: 16,
  handleChars: 80,
  feedPerDay: 20,
  storyPerDay: 40,
  thousandsSep: 4,
} as const;

export const SOCIAL_NETWORKS: readonly (readonly [string, string])[] = [
  ['instagram', 'اینستاگرام'],
  ['telegram', 'تلگرام'],
  ['whatsapp', 'واتس‌اپ'],
  ['youtube', 'یوتیوب'],
  ['aparat', 'آپارات'],
  ['rubika', 'روبیکا'],
  ['eitaa', 'ایتا'],
  ['bale', 'بله'],
  ['linkedin', 'لینکدین'],
  ['x', 'ایکس'],
  ['facebook', 'فیس‌بوک'],
  ['pinterest', 'پینترست'],
  ['tiktok', 'تیک‌تاک'],
];

export const WEEKDAYS = ['شنبه', 'یکشنبه', 'دوشنبه', 'سه‌شنبه', 'چهارشنبه', 'پنجشنبه', 'جمعه'] as const;

export const OFFER_KINDS: readonly (readonly [string, string])[] = [
  ['', 'بدون پیشنهاد'],
  ['discount_pct', 'تخفیف درصدی'],
  ['discount_amount', 'تخفیف مبلغی'],
  ['bundle', 'بستهٔ پیشنهادی'],
  ['gift', 'هدیه'],
  ['free_shipping', 'ارسال رایگان'],
];

