// The three field components of the brand book's form tabs.
import { useId } from 'react';
import { formatCount } from '../../widgets/format';
import styles from './BrandBookPage.module.css';

export const FIELD_MAX = 600;
export const LIST_MAX = 60;

export interface BookTextFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  lines?: number;
  hint?: string;
  id?: string;
  maxLength?: number;
}

export function BookTextField({ label, value, onChange, disabled, lines, hint, id, maxLength = FIELD_MAX }: BookTextFieldProps) {
  const own = useId();
  const inputId = id ?? own;
  const hintId = `${inputId}-hint`;
  return (
    <div className={styles.field}>
      <label htmlFor={inputId}>{label}</label>
      {hint && (
        <span id={hintId} className={styles.hint}>
          {hint}
        </span>
      )}
      {lines && lines > 1 ? (
        <textarea
          id={inputId}
          dir="auto"
          rows={lines}
          maxLength={maxLength}
          value={value}
          disabled={disabled}
          aria-describedby={hint ? hintId : undefined}
          onChange={(e) => onChange(e.target.value)}
        />
      ) : (
        <input
          id={inputId}
          dir="auto"
          maxLength={maxLength}
          value={value}
          disabled={disabled}
          aria-describedby={hint ? hintId : undefined}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
    </div>
  );
}

export interface BookListFieldProps {
  label: string;
  values: readonly string[];
  onChange: (values: string[]) => void;
  disabled?: boolean;
  hint?: string;
  type?: 'text' | 'time';
  max?: number;
}

export function BookListField({ label, values, onChange, disabled, hint, type = 'text', max = LIST_MAX }: BookListFieldProps) {
  return (
    <fieldset className={styles.fieldset} disabled={disabled}>
      <legend>{label}</legend>
      {hint && <p className={styles.hint}>{hint}</p>}
      {values.map((value, i) => (
        <div key={i} className={styles.entry}>
          <input
            type={type}
            dir="auto"
            maxLength={FIELD_MAX}
            aria-label={`${label} ${formatCount(i + 1)}`}
            value={value}
            onChange={(e) => onChange(values.map((v, j) => (j === i ? e.target.value : v)))}
          />
          <button type="button" className={styles.remove} onClick={() => onChange(values.filter((_, j) => j !== i))}>
            حذف
          </button>
        </div>
      ))}
      {values.length < max && (
        <button type="button" className={styles.add} onClick={() => onChange([...values, type === 'time' ? '19:00' : ''])}>
          افزودن
        </button>
      )}
    </fieldset>
  );
}

export interface BookChoiceFieldProps<T extends string> {
  name: string;
  label: string;
  value: T | null;
  options: readonly (readonly [T, string])[];
  onChange: (value: T | null) => void;
  disabled?: boolean;
}

export function BookChoiceField<T extends string>({ name, label, value, options, onChange, disabled }: BookChoiceFieldProps<T>) {
  return (
    <fieldset className={styles.choice} disabled={disabled}>
      <legend>{label}</legend>
      <label>
        <input type="radio" name={name} checked={value === null} onChange={() => onChange(null)} />
        مشخص نشده
      </label>
      {options.map(([v, text]) => (
        <label key={v}>
          <input type="radio" name={name} checked={value === v} onChange={() => onChange(v)} />
          {text}
        </label>
      ))}
    </fieldset>
  );
}
