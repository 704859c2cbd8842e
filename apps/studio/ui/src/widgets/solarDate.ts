// The Solar Hijri (Persian) calendar of a "yyyy-mm-dd" Gregorian day, both ways. The calendar is
// the locale's own Persian calendar (ICU's, as the native side's), read through `Intl`; the way
// back searches the Gregorian days it names, so that the two sides never disagree on a day.

export interface SolarDay {
  year: number;
  month: number; // 1..12
  day: number; // 1..31
}

/** The month names, Farvardin first. */
export const SOLAR_MONTHS: readonly string[] = [
  'فروردین',
  'اردیبهشت',
  'خرداد',
  'تیر',
  'مرداد',
  'شهریور',
  'مهر',
  'آبان',
  'آذر',
  'دی',
  'بهمن',
  'اسفند',
];

const DAY_MS = 86_400_000;
const parts = new Intl.DateTimeFormat('en-u-ca-persian-nu-latn', { year: 'numeric', month: 'numeric', day: 'numeric', timeZone: 'UTC' });
const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The Gregorian day of a "yyyy-mm-dd" text as UTC milliseconds at noon, or null for no such day. */
function noonOf(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const at = Date.UTC(y, mo - 1, d, 12);
  const back = new Date(at);
  return back.getUTCFullYear() === y && back.getUTCMonth() === mo - 1 && back.getUTCDate() === d ? at : null;
}

const textOf = (at: number): string => {
  const d = new Date(at);
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
};

function solarAt(at: number): SolarDay {
  const got: Record<string, number> = {};
  for (const p of parts.formatToParts(new Date(at))) if (p.type === 'year' || p.type === 'month' || p.type === 'day') got[p.type] = Number(p.value);
  return { year: got.year ?? 0, month: got.month ?? 0, day: got.day ?? 0 };
}

/** The Solar Hijri day of a "yyyy-mm-dd" Gregorian day, or null for a text that is no day. */
export function solarOf(text: string): SolarDay | null {
  const at = noonOf(text);
  return at === null ? null : solarAt(at);
}

// The day's place in its year: six months of 31 days, then months of 30 (Esfand last).
const dayOfYear = (s: SolarDay) => (s.month <= 7 ? (s.month - 1) * 31 : 186 + (s.month - 7) * 30) + s.day - 1;

// The noon of the Solar Hijri day, searched from an estimate (Nowruz falls on 20 or 21 March) by
// the calendar's own answers; null when no day answers to it.
function noonOfSolar(want: SolarDay): number | null {
  let at = Date.UTC(want.year + 621, 2, 21, 12) + dayOfYear(want) * DAY_MS;
  for (let step = 0; step < 6; ++step) {
    const got = solarAt(at);
    // A year counts 366 here, so that no two days of different years come out level.
    const gap = (want.year - got.year) * 366 + dayOfYear(want) - dayOfYear(got);
    if (gap === 0) return got.month === want.month && got.day === want.day ? at : null;
    at += gap * DAY_MS;
  }
  return null;
}

/** How many days the Solar Hijri month has: 31 for the first six, 30 for the next five, and for
 * Esfand what the calendar gives it, 29 or 30. */
export function solarMonthDays(year: number, month: number): number {
  if (month <= 6) return 31;
  if (month <= 11) return 30;
  let days = esfandDays.get(year);
  if (days === undefined) {
    const esfand = noonOfSolar({ year, month: 12, day: 1 });
    const nowruz = noonOfSolar({ year: year + 1, month: 1, day: 1 });
    days = esfand === null || nowruz === null ? 29 : Math.round((nowruz - esfand) / DAY_MS);
    esfandDays.set(year, days);
  }
  return days;
}
// Each year's Esfand, once asked: the calendar does not change while the program runs.
const esfandDays = new Map<number, number>();

/** Whether a Solar Hijri day comes before another: by year, then month, then day. */
export const solarBefore = (a: SolarDay, b: SolarDay): boolean =>
  a.year !== b.year ? a.year < b.year : a.month !== b.month ? a.month < b.month : a.day < b.day;

/** The "yyyy-mm-dd" Gregorian day of a Solar Hijri day, or null when the calendar has no such day
 * (a 30 Esfand of a common year, a 31 of an autumn month). */
export function gregorianOf(year: number, month: number, day: number): string | null {
  if (![year, month, day].every(Number.isInteger) || year < 1 || year > 9000 || month < 1 || month > 12 || day < 1) return null;
  if (day > solarMonthDays(year, month)) return null;
  const at = noonOfSolar({ year, month, day });
  return at === null ? null : textOf(at);
}
