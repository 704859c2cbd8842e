import { describe, expect, it } from 'vitest';
import { gregorianOf, solarMonthDays, solarOf } from './solarDate';

// The reference: the arithmetic 33-year cycle written out step by step, floor divisions throughout
// (the Persian calendar of the studio's ICU agrees with it over these years).
const fdiv = (a: number, b: number) => Math.floor(a / b);
function byFormula(gy: number, gm: number, gd: number): [number, number, number] {
  const before = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334];
  const gy2 = gm >= 3 ? gy + 1 : gy;
  let days = 355666 + 365 * gy + fdiv(gy2 + 3, 4) - fdiv(gy2 + 99, 100) + fdiv(gy2 + 399, 400) + gd + before[gm - 1]!;
  let jy = -1595 + 33 * fdiv(days, 12053);
  days = days - 12053 * fdiv(days, 12053);
  jy += 4 * fdiv(days, 1461);
  days = days - 1461 * fdiv(days, 1461);
  if (days > 365) {
    jy += fdiv(days - 1, 365);
    days = (days - 1) % 365;
  }
  return days < 186 ? [jy, 1 + fdiv(days, 31), 1 + (days % 31)] : [jy, 7 + fdiv(days - 186, 30), 1 + ((days - 186) % 30)];
}
const leapByFormula = (y: number) => (((25 * y + 11) % 33) + 33) % 33 < 8;

const text = (d: Date) => d.toISOString().slice(0, 10);

describe('Solar Hijri days', () => {
  it('converts every day from 1990 to 2060 both ways as the 33-year cycle does', () => {
    const wrong: string[] = [];
    for (let at = Date.UTC(1990, 0, 1, 12); at <= Date.UTC(2060, 11, 31, 12); at += 86_400_000) {
      const d = new Date(at);
      const [y, m, day] = byFormula(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
      const s = solarOf(text(d));
      if (s?.year !== y || s.month !== m || s.day !== day) wrong.push(`${text(d)} → ${JSON.stringify(s)}, not ${y}/${m}/${day}`);
      if (gregorianOf(y, m, day) !== text(d)) wrong.push(`${y}/${m}/${day} → ${gregorianOf(y, m, day)}, not ${text(d)}`);
    }
    expect(wrong.slice(0, 5)).toEqual([]);
  });

  it('gives Esfand 30 days in leap years only, and no day a month does not have', () => {
    for (let y = 1368; y <= 1440; ++y) {
      expect([y, solarMonthDays(y, 12)]).toEqual([y, leapByFormula(y) ? 30 : 29]);
      expect([y, gregorianOf(y, 12, 30) !== null]).toEqual([y, leapByFormula(y)]);
    }
    expect([1, 6, 7, 11].map((m) => solarMonthDays(1404, m))).toEqual([31, 31, 30, 30]);
  });

  it.each([
    ['31 Mehr', 1404, 7, 31],
    ['32 Farvardin', 1404, 1, 32],
    ['day 0', 1404, 1, 0],
    ['month 13', 1404, 13, 1],
    ['month 0', 1404, 0, 1],
    ['a fraction', 1404, 1, 1.5],
  ])('has no Gregorian day for %s', (_, y, m, d) => expect(gregorianOf(y, m, d)).toBeNull());

  it.each(['', '2025-02-29', '2025-13-01', '2025-1-01', 'tomorrow'])('reads no Solar Hijri day of %j', (t) => expect(solarOf(t)).toBeNull());
});
