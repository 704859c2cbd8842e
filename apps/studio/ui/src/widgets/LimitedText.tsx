// Text fields limited in characters as people count them: code points, so that an emoji counts
// once (the browser's `maxLength` counts UTF-16 units and would cut a title with emoji short).
// Typing past the limit does nothing; a paste or a drop that does not fit keeps what fits at the
// caret. A paste that does not fit is cut before it reaches the field, so megabytes pasted into a
// caption box cost what the limit costs.
import { forwardRef, type ChangeEvent, type ClipboardEvent, type InputHTMLAttributes, type TextareaHTMLAttributes } from 'react';
import { limitEdit } from './codePoints';

type Field = HTMLInputElement | HTMLTextAreaElement;

interface Limited {
  /** The most code points the field takes; none: no limit. */
  limit?: number;
  value: string;
  onText: (text: string) => void;
}

/**
 * The properties of a limited field's element: the caller's own, the value, and the change and
 * paste handlers that keep the limit (after the caller's own paste handler, unless it took the paste).
 */
function limited<E extends Field, P extends Limited & { onPaste?: (e: ClipboardEvent<E>) => void }>({ limit, value, onText, onPaste, ...rest }: P) {
  // What does not fit is cut in the field itself, with the caret after what was kept, so that the
  // new value does not move the caret to the end.
  const keep = (el: E, after: string) => {
    const edit = limit === undefined ? null : limitEdit(value, after, limit);
    if (!edit) return onText(after);
    el.value = edit.value;
    el.setSelectionRange(edit.caret, edit.caret);
    onText(edit.value);
  };
  // A paste that does not fit is cut here, before the browser puts all of it into the field.
  const cutPaste = (e: ClipboardEvent<E>) => {
    const el = e.currentTarget;
    const pasted = e.clipboardData?.getData('text/plain') ?? '';
    if (limit === undefined || pasted === '' || el.value !== value) return;
    // No more of it can be kept than the limit; four units a kept character covers a line end of
    // two units and a character of two.
    const head = pasted.slice(0, 4 * limit + 4);
    const text = el instanceof HTMLInputElement ? head.replace(/[\r\n]/g, '') : head.replace(/\r\n?/g, '\n');
    const start = el.selectionStart ?? value.length;
    const end = el.selectionEnd ?? start;
    const after = value.slice(0, start) + text + value.slice(end);
    if (!limitEdit(value, after, limit)) return;
    e.preventDefault();
    keep(el, after);
  };
  return {
    ...rest,
    value,
    onChange: (e: ChangeEvent<E>) => keep(e.currentTarget, e.currentTarget.value),
    onPaste: (e: ClipboardEvent<E>) => {
      onPaste?.(e);
      if (!e.defaultPrevented) cutPaste(e);
    },
  };
}

type Own = 'value' | 'onChange' | 'maxLength';

export type LimitedInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, Own> & Limited;
export type LimitedTextAreaProps = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, Own> & Limited;

/** A one-line input of at most `limit` code points. */
export const LimitedInput = forwardRef<HTMLInputElement, LimitedInputProps>(function LimitedInput(props, ref) {
  return <input {...limited(props)} ref={ref} />;
});

/** A text box of at most `limit` code points. */
export const LimitedTextArea = forwardRef<HTMLTextAreaElement, LimitedTextAreaProps>(function LimitedTextArea(props, ref) {
  return <textarea {...limited(props)} ref={ref} />;
});
