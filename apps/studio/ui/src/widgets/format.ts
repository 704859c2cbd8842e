import type { CurrencyOption, DisplayAmountRow, Notice, RateView } from '../core/commands.gen';

export type { Notice } from '../core/commands.gen';
// Persian writing of numbers, money, dates and ages, amount parsing, and the notice helpers.
// Money arrives in billionths of a dollar, rates in millionths of a local unit per dollar, times
// in unix seconds.

export const UNKNOWN = '—';
const LOCALE = 'fa-IR';
const DATE_LOCALE = 'fa-IR-u-ca-persian';

/** What formatting needs of a currency, a shown amount and an exchange rate. */
export type Currency = Pick<CurrencyOption, 'code' | 'decimals' | 'name_fa'>;
export type Price = Pick<DisplayAmountRow, 'currency'> & Partial<Pick<DisplayAmountRow, 'text'>>;
export type Rate = Pick<RateView, 'rate_u'> & Partial<Pick<RateView, 'at' | 'manual' | 'stale'>>;

const countFormat = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 });
const fixedFormats = new Map<number, Intl.NumberFormat>();
function fixedFormat(decimals: number): Intl.NumberFormat {
  const d = Math.min(20, Math.max(0, Math.trunc(decimals)));
  let f = fixedFormats.get(d);
  if (!f) fixedFormats.set(d, (f = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: d, maximumFractionDigits: d })));
  return f;
}
const tinyUsd = new Intl.NumberFormat(LOCALE, { maximumSignificantDigits: 2 });

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function formatCount(value: unknown): string {
  return isFiniteNumber(value) ? countFormat.format(Math.round(value)) : UNKNOWN;
}

export function formatFixed(value: unknown, decimals: number): string {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? fixedFormat(decimals).format(n) : UNKNOWN;
}

export function formatPrice(price: Price | null | undefined, currencies: readonly Currency[]): string {
  if (!price || price.text === undefined || price.text === null) return 'نرخ در دسترس نیست';
  const currency = currencies.find((c) => c.code === price.currency);
  const body = formatFixed(price.text, currency ? currency.decimals : 2);
  if (body === UNKNOWN) return UNKNOWN;
  return `${body} ${currency ? currency.name_fa : price.currency}`;
}

export function formatUsd(billionths: unknown): string {
  if (!isFiniteNumber(billionths)) return UNKNOWN;
  const dollars = Math.abs(billionths) / 1e9;
  const body = dollars !== 0 && dollars < 0.01 ? tinyUsd.format(dollars) : fixedFormat(2).format(dollars);
  return `${billionths < 0 ? '−' : ''}${body} دلار`;
}

function rateValue(rate: Rate | number | null | undefined): number | null {
  if (typeof rate === 'number') return rate;
  if (rate && typeof rate === 'object' && typeof rate.rate_u === 'number') return rate.rate_u;
  return null;
}

export function toLocalAmount(billionths: unknown, rateU: Rate | number | null | undefined, decimals: number): number | undefined {
  const rate = rateValue(rateU);
  if (rate === null || !Number.isFinite(rate) || rate <= 0 || !isFiniteNumber(billionths)) return undefined;
  const d = Math.max(0, Math.trunc(decimals));
  const local = (billionths / 1e9) * (rate / 1e6);
  const scale = 10 ** d;
  // Half up, away from the float noise of the product.
  const scaled = Number((local * scale).toPrecision(15));
  return Math.floor(scaled + 0.5) / scale;
}

export function formatLocalAmount(
  billionths: unknown,
  rate: Rate | number | null | undefined,
  currency: Currency | null | undefined,
): string {
  if (currency) {
    const local = toLocalAmount(billionths, rate, currency.decimals);
    if (local !== undefined) return `${formatFixed(local, currency.decimals)} ${currency.name_fa}`;
  }
  return formatUsd(billionths);
}

export function formatAge(seconds: number): string {
  const s = Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0));
  if (s >= 86400) return `${formatCount(Math.round(s / 86400))} روز`;
  if (s >= 3600) return `${formatCount(Math.round(s / 3600))} ساعت`;
  return `${formatCount(Math.max(1, Math.round(s / 60)))} دقیقه`;
}

export function rateLine(rate: Rate | null | undefined, currency: Currency | null | undefined, now = Date.now() / 1000): string {
  if (!rate || typeof rate.rate_u !== 'number') return 'نرخ این ارز اکنون در دسترس نیست';
  const parts = [
    `هر دلار ${formatFixed(rate.rate_u / 1e6, currency ? currency.decimals : 0)} ${currency?.name_fa ?? ''}`.trim(),
    rate.manual ? 'نرخ را مدیر تعیین کرده' : typeof rate.at === 'number' ? `${formatAge(now - rate.at)} پیش به‌روز شد` : '',
    rate.stale ? 'نرخ کهنه است' : '',
  ];
  return parts.filter((p) => p !== '').join(' · ');
}

export const purchaseNote = (brand: string, amount: string) =>
  `این خرید برای برند «${brand}» است و ${amount} از کیف پول شما کم می‌شود.`;

export const fundingNote = (brand: string, amount: string) =>
  `${amount} از کیف پول شما کم و به اعتبار هوش مصنوعی برند «${brand}» اضافه می‌شود؛ این اعتبار مال همان برند است.`;

/** "Later" as a button's whole label. The web view draws a word whose last glyph in drawing order
 *  is a raised mark (the tanwin over the alef) lifted by that mark's height, a few pixels above the
 *  buttons beside it; a zero-width non-joiner after the mark keeps the word on their line. */
export const LATER_LABEL = 'بعداً\u200c';

/** Every ASCII digit of the text as the Persian digit of the same value. */
export function toPersianDigits(text: string): string {
  return text.replace(/[0-9]/g, (d) => String.fromCharCode(0x06f0 + d.charCodeAt(0) - 48));
}

export function latinDigits(text: string): string {
  return text.replace(/[۰-۹٠-٩]/g, (d) => {
    const c = d.charCodeAt(0);
    return String(c >= 0x06f0 ? c - 0x06f0 : c - 0x0660);
  });
}

export function parseAmount(text: string, maxDecimals = 6): string | undefined {
  const cleaned = latinDigits(text.trim()).replace(/٫/g, '.').replace(/[٬,\s_]/g, '');
  const m = /^(\d{1,12})(?:\.(\d{1,12}))?$/.exec(cleaned);
  if (!m || !/[1-9]/.test(cleaned)) return undefined;
  const whole = m[1]!;
  const frac = m[2];
  if (frac !== undefined && frac.length > Math.max(0, maxDecimals)) return undefined;
  const w = whole.replace(/^0+(?=\d)/, '');
  return frac !== undefined ? `${w}.${frac}` : w;
}

const dateFormat = new Intl.DateTimeFormat(DATE_LOCALE, { year: 'numeric', month: 'long', day: 'numeric' });
const dateTimeFormat = new Intl.DateTimeFormat(DATE_LOCALE, {
  year: 'numeric',
  month: 'short',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

/**
 * The date as `format` writes it, with the Persian comma "،" wherever the locale's pattern puts a
 * Latin one between its parts (some calendars and styles of the Persian locale do).
 */
export function persianDateText(format: Intl.DateTimeFormat, date: Date): string {
  return format
    .formatToParts(date)
    .map((p) => (p.type === 'literal' ? p.value.replace(/,/g, '،') : p.value))
    .join('');
}

const dayFormat = new Intl.DateTimeFormat(DATE_LOCALE, { weekday: 'long', day: 'numeric', month: 'long' });

/**
 * A "yyyy-mm-dd" day as weekday, day and month of the Persian calendar. The day is read at noon
 * local time, so that no clock change moves it to the day before. A text that is no such day
 * reads `unreadable`, or stays as written.
 */
export function persianDay(day: unknown, unreadable?: string): string {
  const text = typeof day === 'string' ? day : '';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12) : null;
  if (!date || Number.isNaN(date.getTime())) return unreadable ?? text;
  return persianDateText(dayFormat, date);
}

/** A "yyyy-mm-dd" day as day, month and year of the Persian calendar (read at noon); else `unreadable` or as written. */
export function persianDate(day: unknown, unreadable?: string): string {
  const text = typeof day === 'string' ? day : '';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12) : null;
  // A day past its month's end ("2026-13-01") is no day, not the one it would run over into.
  if (!date || Number.isNaN(date.getTime()) || date.getMonth() !== Number(m![2]) - 1 || date.getDate() !== Number(m![3])) return unreadable ?? text;
  return persianDateText(dateFormat, date);
}

export function formatDate(unix: unknown): string {
  return isFiniteNumber(unix) && unix > 0 ? persianDateText(dateFormat, new Date(unix * 1000)) : UNKNOWN;
}

export function formatDateTime(unix: unknown): string {
  return isFiniteNumber(unix) && unix > 0 ? persianDateText(dateTimeFormat, new Date(unix * 1000)) : UNKNOWN;
}

export function codeDigits(text: string): string {
  return latinDigits(text).replace(/\D/g, '').slice(0, 6);
}

export function validateContact(channel: string, value: string): string {
  const v = latinDigits(value).trim();
  if (v === '') return '';
  if (channel === 'email') {
    return /^[^@\s]{1,64}@[^@\s]{1,190}\.[^@\s.]{2,24}$/u.test(v)
      ? ''
      : 'نشانی ایمیل درست نیست؛ مثل name@example.com بنویسید.';
  }
  return /^\+?\d{8,15}$/.test(v.replace(/[\s-]/g, ''))
    ? ''
    : 'شمارهٔ تلفن درست نیست؛ فقط رقم بنویسید (در ابتدا می‌تواند + باشد) و بین ۸ تا ۱۵ رقم باشد.';
}

export const noticeCategories = ['billing', 'subscription', 'support', 'announcement', 'system', 'work'] as const;

export const noticeCategoryLabels: Readonly<Record<string, string>> = {
  billing: 'اعتبار و مالی',
  subscription: 'اشتراک',
  support: 'پشتیبانی',
  announcement: 'پیام مدیر',
  system: 'سامانه',
  work: 'کار‌ها',
  care: 'پیام‌های منشی',
  offers: 'پیشنهاد‌های ویژه',
};

export const noticeSeverityLabels: Readonly<Record<string, string>> = { info: 'اطلاع', warn: 'هشدار', critical: 'مهم' };

export const channelLabels: Readonly<Record<string, string>> = { email: 'ایمیل', sms: 'پیامک' };

const emailResults: Record<string, [boolean, string]> = {
  sent: [false, 'کد به ایمیل شما فرستاده شد؛ ۳۰ دقیقه اعتبار دارد.'],
  confirmed: [false, 'ایمیل شما تأیید شد.'],
  wrong: [true, 'کد درست نیست؛ دوباره بنویسید.'],
  no_code: [true, 'کدی در انتظار نیست یا مهلتش تمام شده است؛ کد تازه بخواهید.'],
  locked: [true, 'چند بار کد را اشتباه نوشتید؛ کد تازه بخواهید.'],
  too_soon: [true, 'کمی صبر کنید؛ هر دقیقه یک بار و روزی پنج بار می‌توانید کد بخواهید.'],
  channel_off: [true, 'ارسال ایمیل هنوز راه‌اندازی نشده است.'],
  no_address: [true, 'اول نشانی ایمیل را ذخیره کنید.'],
  already_confirmed: [true, 'این نشانی پیش‌تر تأیید شده است.'],
  address_refused: [true, 'این نشانی ایمیل را نمی‌پذیرد؛ نشانی دیگری بنویسید.'],
  mail_unreachable: [true, 'الان ارسال ایمیل ممکن نیست؛ کمی بعد دوباره امتحان کنید.'],
};

export function emailCodeResult(result: string): { error: boolean; text: string } {
  const row = Object.prototype.hasOwnProperty.call(emailResults, result) ? emailResults[result] : undefined;
  return row ? { error: row[0], text: row[1] } : { error: true, text: 'نتیجه روشن نبود؛ کمی بعد دوباره امتحان کنید.' };
}

export function smsNoticeText(s: { linked: boolean; available: boolean; enabled: boolean }): string {
  if (!s.linked)
    return 'برای دریافت این پیامک‌ها باید حساب تولوکی خود را در «حساب من» وصل کنید. پیامک فقط به شمارهٔ تأیید‌شدهٔ همان حساب در تولوک می‌رود و ما آن شماره را نمی‌بینیم.';
  if (!s.available)
    return 'این پیامک‌ها هنوز راه‌اندازی نشده است. انتخاب شما ذخیره می‌شود و هر وقت شروع شد همین به کار می‌رود.';
  if (!s.enabled) return 'این پیامک‌ها خاموش است؛ هشدار‌ها فقط داخل برنامه (و ایمیل، اگر روشن باشد) می‌آیند.';
  return 'وقتی اشتراکتان رو به پایان باشد، اعتبارتان کم شود یا طرحی بخرید، یک پیامک کوتاه به شمارهٔ تأیید‌شدهٔ حساب تولوکتان می‌آید. متن پیامک را تولوک می‌فرستد و از اعتبار شما کم نمی‌شود.';
}

export function channelsNote(active: readonly string[]): string {
  const labels = (['email', 'sms'] as const).filter((c) => active.includes(c)).map((c) => channelLabels[c]);
  if (labels.length === 0)
    return 'ارسال ایمیل و پیامک هنوز راه‌اندازی نشده است. انتخاب‌های شما ذخیره می‌شود و هر وقت ارسال شروع شد همین‌ها به کار می‌رود؛ تا آن موقع هشدار‌ها فقط داخل برنامه می‌آیند.';
  return `${labels.join(' و ')} به نشانی یا شمارهٔ شما می‌رسد. فقط هشدار و مورد «مهم» می‌رود؛ مورد «اطلاع» فقط داخل برنامه می‌ماند.`;
}

export function noticeRoute(link: string | null | undefined): string | undefined {
  if (typeof link !== 'string') return undefined;
  if (/^\/wallet(?:\/.*)?$/s.test(link) || /^\/brands\/[^/]+\/account(?:\/.*)?$/s.test(link)) return '/wallet';
  if (/^\/support(?:\/.*)?$/s.test(link)) return '/support';
  return undefined;
}

const severityRank = (s: string) => (s === 'critical' ? 0 : s === 'warn' ? 1 : 2);

export function topNotices<N extends Notice>(notices: readonly N[], n = 3): N[] {
  return notices
    .filter((x) => x.severity !== 'info')
    .sort((a, b) => severityRank(a.severity) - severityRank(b.severity) || b.created - a.created)
    .slice(0, Math.max(0, n));
}

export function moreNoticesCount(notices: readonly Notice[], n = 3): number {
  return Math.max(0, notices.filter((x) => x.severity !== 'info').length - n);
}

export function sortNotices<N extends Notice>(notices: readonly N[], category?: string | null): N[] {
  return notices
    .filter((x) => !category || x.category === category)
    .sort(
      (a, b) =>
        Number(a.read) - Number(b.read) || b.created - a.created || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
    );
}

export function unreadByCategory(notices: readonly Notice[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const x of notices) if (!x.read) out[x.category] = (out[x.category] ?? 0) + 1;
  return out;
}

const sizeFormat = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 1 });

/** A byte count in decimal units: gigabytes with at most one decimal from 10^9 up, else whole megabytes (at least 1). */
export function formatBytes(bytes: number): string {
  if (bytes >= 1e9) return `${sizeFormat.format(Math.round(bytes / 1e8) / 10)} گیگابایت`;
  return `${countFormat.format(Math.max(1, Math.round(bytes / 1e6)))} مگابایت`;
}
