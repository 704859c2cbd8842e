// Typing a line into a field key by key re-renders the page once per key; on a busy machine a
// whole page takes long enough per render that a test of a longer flow runs into its time limit.
// Where the keys themselves are not what a test is about, the text goes in with one input event.
import { fireEvent } from '@testing-library/react';

/** Writes `text` at the end of a text field in one input event. */
export function typeInto(field: HTMLElement, text: string): void {
  if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) throw new Error('typeInto needs a text field');
  fireEvent.change(field, { target: { value: field.value + text } });
}
