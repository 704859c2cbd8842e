import { useState, type FormEvent } from 'react';
import { formatCount } from './format';
import { LimitedInput, type LimitedInputProps } from './LimitedText';
import styles from './TextField.module.css';

export interface TextFieldProps extends LimitedInputProps {
  label: string;
  error?: string;
}

/** What a required field left empty says when the form is sent. */
export const EMPTY_FIELD_TEXT = 'این بخش را پر کنید.';

/** What a field shorter than its minimum says when the form is sent. */
export const tooShortText = (min: number) => `دست‌کم ${formatCount(min)} نویسه بنویسید.`;

type Checked = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/**
 * The browser's own field checks (required, minimum length) stay, but speak Persian: the browser
 * would write its message in its own language. Set when the form is refused, cleared on input.
 */
export const persianValidity = {
  onInvalid: (e: FormEvent<Checked>) => {
    const field = e.currentTarget;
    field.setCustomValidity('');
    if (field.validity.valueMissing) field.setCustomValidity(EMPTY_FIELD_TEXT);
    else if (field.validity.tooShort && !(field instanceof HTMLSelectElement)) field.setCustomValidity(tooShortText(field.minLength));
  },
  onInput: (e: FormEvent<Checked>) => e.currentTarget.setCustomValidity(''),
};

const makeId = () => `input-${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`;

export function TextField({ label, error, id, className, onInvalid, onInput, ...rest }: TextFieldProps) {
  const [ownId] = useState(makeId);
  const inputId = id ?? ownId;
  const errorId = `${inputId}-error`;
  return (
    <div className={[styles.field, className].filter(Boolean).join(' ')}>
      <label htmlFor={inputId} className={styles.label}>
        {label}
      </label>
      <LimitedInput
        {...rest}
        id={inputId}
        className={error ? `${styles.input} ${styles.invalid}` : styles.input}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : rest['aria-describedby']}
        onInvalid={(e) => {
          persianValidity.onInvalid(e);
          onInvalid?.(e);
        }}
        onInput={(e) => {
          persianValidity.onInput(e);
          onInput?.(e);
        }}
      />
      {error && (
        <span id={errorId} className={styles.error}>
          {error}
        </span>
      )}
    </div>
  );
}
