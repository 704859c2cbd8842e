// A day field. The native picker writes a Gregorian date in Latin digits, so the field reads left
// to right and the same day in the Solar Hijri calendar, with Persian digits, stands beside it
// (and describes the field).
import { useId, type InputHTMLAttributes, type ReactNode } from 'react';
import page from '../style/page.module.css';
import { persianDate } from './format';

type DateFieldProps = {
  label: ReactNode;
  value: string;
  className?: string;
} & Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'dir'>;

export function DateField({ label, value, className, ...input }: DateFieldProps) {
  const noteId = useId();
  const note = value === '' ? '' : persianDate(value, '');
  return (
    <span className={className}>
      <label>
        {label} <input {...input} type="date" dir="ltr" value={value} aria-describedby={note ? noteId : undefined} />
      </label>
      {note && (
        <span id={noteId} className={page.hint}>
          {' '}
          {note}
        </span>
      )}
    </span>
  );
}
