// Typing in the brand book: every key press runs the edit step (deep copy, change) and the dirty
// check (the copy's JSON text against the saved book's). Measured on a book near 128 KiB against
// one JSON.stringify of the same book.
import { bench, describe } from 'vitest';
import { largeBook } from '../../testing/brandBook';
import { bookText, editBook } from './book';

const saved = largeBook(131072);
const savedText = bookText(saved);
let working = editBook(saved, () => {})!;
let key = 0;

describe(`brand book edit step, ${new TextEncoder().encode(savedText).length} bytes of JSON`, () => {
  bench('baseline: JSON.stringify of the book', () => {
    if (JSON.stringify(working).length === 0) throw new Error('empty');
  });

  bench('edit step and dirty check', () => {
    working = editBook(working, (b) => void (b.voice.persona = `کافه ${key++ % 10}`))!;
    if (bookText(working) === savedText) key++;
  });
});
