// A day field in the Solar Hijri calendar: the day, the month by its name and the year, in Persian
// digits and right to left, as the person reads a date. Its value is the Gregorian day
// ("yyyy-mm-dd", empty for none) that the commands take.
import { useEffect, useState, type ReactNode } from 'react';
import page from '../style/page.module.css';
import { toPersianDigits } from './format';
import { gregorianOf, SOLAR_MONTHS, solarBefore, solarMonthDays, solarOf } from './solarDate';

interface DateFieldProps {
  label: ReactNode;
  /** The Gregorian day, or '' for none. */
  value: string;
  onChange: (day: string) => void;
  /** The earliest day that may be chosen (a Gregorian day). */
  min?: string;
  /** Without it the field may be left empty: each part then has an empty choice. */
  required?: boolean;
  className?: string;
}

interface Picked {
  year: number | null;
  month: number | null;
  day: number | null;
}

const YEARS_BEFORE = 1;
const YEARS_AFTER = 3;

const pickedOf = (value: string): Picked => {
  const s = solarOf(value);
  return s ? { year: s.year, month: s.month, day: s.day } : { year: null, month: null, day: null };
};

/** The years offered: from a year before this one (or the earliest day's year) to three after, and
 * the shown day's year wherever it lies. */
export function offeredYears(today: string, min: string | undefined, shown: number | null): number[] {
  const now = solarOf(today)?.year ?? 1404;
  const first = solarOf(min ?? '')?.year ?? now - YEARS_BEFORE;
  const years: number[] = [];
  for (let y = first; y <= Math.max(first, now) + YEARS_AFTER; ++y) years.push(y);
  if (shown !== null && !years.includes(shown)) years.push(shown);
  return years.sort((a, b) => a - b);
}

const todayText = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export function DateField({ label, value, onChange, min, required = false, className }: DateFieldProps) {
  const [picked, setPicked] = useState<Picked>(() => pickedOf(value));
  // A day set from outside (an occasion's range, a recipe) shows at once; a part chosen alone
  // waits in the field until the day is whole.
  useEffect(() => {
    if (value !== '' || (picked.year !== null && picked.month !== null && picked.day !== null)) setPicked(pickedOf(value));
  }, [value]);

  const choose = (change: Partial<Picked>) => {
    const next = { ...picked, ...change };
    // A day past the end of the month chosen now becomes its last day.
    if (next.year !== null && next.month !== null && next.day !== null) next.day = Math.min(next.day, solarMonthDays(next.year, next.month));
    setPicked(next);
    const day = next.year !== null && next.month !== null && next.day !== null ? gregorianOf(next.year, next.month, next.day) : null;
    onChange(day ?? '');
  };
  const number = (text: string): number | null => (text === '' ? null : Number(text));
  const earliest = min ? solarOf(min) : null;
  const before = (year: number, month: number, day: number) => earliest !== null && solarBefore({ year, month, day }, earliest);
  const days = picked.year !== null && picked.month !== null ? solarMonthDays(picked.year, picked.month) : 31;
  const empty = !required && <option value="">—</option>;

  return (
    <fieldset className={className}>
      <legend>{label}</legend>
      <span className={page.row}>
      <select aria-label="روز" required={required} value={picked.day ?? ''} onChange={(e) => choose({ day: number(e.target.value) })}>
        {empty}
        {Array.from({ length: days }, (_, i) => i + 1).map((d) => (
          <option key={d} value={d} disabled={picked.year !== null && picked.month !== null && before(picked.year, picked.month, d)}>
            {toPersianDigits(String(d))}
          </option>
        ))}
      </select>
      <select aria-label="ماه" required={required} value={picked.month ?? ''} onChange={(e) => choose({ month: number(e.target.value) })}>
        {empty}
        {SOLAR_MONTHS.map((name, i) => (
          <option key={name} value={i + 1} disabled={picked.year !== null && before(picked.year, i + 1, solarMonthDays(picked.year, i + 1))}>
            {name}
          </option>
        ))}
      </select>
      <select aria-label="سال" required={required} value={picked.year ?? ''} onChange={(e) => choose({ year: number(e.target.value) })}>
        {empty}
        {offeredYears(todayText(), min, picked.year).map((y) => (
          <option key={y} value={y}>
            {toPersianDigits(String(y))}
          </option>
        ))}
      </select>
      </span>
    </fieldset>
  );
}
