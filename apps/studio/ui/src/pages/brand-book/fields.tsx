// The three field components of the brand book's form tabs.
import { useId } from 'react';
import { formatCount } from '../../widgets/format';
import { LimitedInput, LimitedTextArea } from '../../widgets/LimitedText';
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
  /** The most characters (code points). */
  limit?: number;
  /** Marked in error (the book cannot be saved with it). */
  invalid?: boolean;
}

export function BookTextField({ label, value, onChange, disabled, lines, hint, id, limit = FIELD_MAX, invalid }: BookTextFieldProps) {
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
        <LimitedTextArea
          id={inputId}
          dir="auto"
          rows={lines}
          limit={limit}
          value={value}
          disabled={disabled}
          aria-describedby={hint ? hintId : undefined}
          aria-invalid={invalid || undefined}
          onText={onChange}
        />
      ) : (
        <LimitedInput
          id={inputId}
          dir="auto"
          limit={limit}
          value={value}
          disabled={disabled}
          aria-describedby={hint ? hintId : undefined}
          aria-invalid={invalid || undefined}
          onText={onChange}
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
  /** With `ids`, entry i has the id `${ids}-${i}` and is marked in error when `invalid` holds that id. */
  ids?: string;
  invalid?: ReadonlySet<string>;
}

export function BookListField({ label, values, onChange, disabled, hint, type = 'text', max = LIST_MAX, ids, invalid }: BookListFieldProps) {
  return (
    <fieldset className={styles.fieldset} disabled={disabled}>
      <legend>{label}</legend>
      {hint && <p className={styles.hint}>{hint}</p>}
      {values.map((value, i) => (
        <div key={i} className={styles.entry}>
          <LimitedInput
            type={type}
            dir="auto"
            limit={FIELD_MAX}
            id={ids && `${ids}-${i}`}
            aria-label={`${label} ${formatCount(i + 1)}`}
            aria-invalid={(ids !== undefined && invalid?.has(`${ids}-${i}`)) || undefined}
            value={value}
            onText={(text) => onChange(values.map((v, j) => (j === i ? text : v)))}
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
