import { createEvent, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { codePointCount, fitCodePoints, limitEdit } from './codePoints';
import { LimitedInput, LimitedTextArea } from './LimitedText';

const FACE = '😀'; // two UTF-16 units

describe('code points', () => {
  it.each([
    ['', 0],
    ['قهوه', 4],
    [FACE.repeat(3), 3],
    [`a${FACE}b`, 3],
    ['abcdef', 4, 3], // counting stops past the stop
    ['\ud83d', 1], // a lone high surrogate counts once
    ['\ude00x', 2],
  ])('%j has %i', (text, n, stop?: number) => expect(codePointCount(text, stop)).toBe(n));

  it.each([
    ['abc', 2, 'ab'],
    [FACE.repeat(3), 2, FACE.repeat(2)],
    [`a${FACE}`, 1, 'a'],
    ['abc', 0, ''],
    ['ab', 5, 'ab'],
  ])('fits %j into %i', (text, max, fitted) => expect(fitCodePoints(text, max)).toBe(fitted));

  it.each([
    // before, after, max, kept (null: the new text stays), caret
    ['ab', 'abc', 3, null, 0],
    [FACE.repeat(2), FACE.repeat(3), 3, null, 0], // six units, three characters
    ['abc', 'abXc', 3, 'abc', 2], // typing at the limit does nothing, caret where it was
    ['ac', 'aXYZc', 3, 'aXc', 2], // a paste in the middle keeps what fits
    [`a${FACE}`, `a${FACE}${FACE}${FACE}`, 3, `a${FACE}${FACE}`, 5], // never half an emoji
    ['', 'x'.repeat(10), 4, 'xxxx', 4],
    ['abcdef', 'abcde', 3, null, 0], // shortening a text already over the limit is allowed
    ['abcdef', 'abcdXY', 3, null, 0], // as is replacing part of it with no more than was there
    ['abcdef', 'abcdefg', 3, 'abcdef', 6], // but it does not grow
    ['abc', 'XYZ', 3, null, 0],
  ])('%j → %j within %i keeps %j', (before, after, max, kept, caret) => {
    const edit = limitEdit(before, after, max);
    if (kept === null) expect(edit).toBeNull();
    else expect(edit).toEqual({ value: kept, caret });
  });

  it('a pasted text of ten megabytes costs what the limit costs', () => {
    const huge = 'قهوهٔ تازه #صبح '.repeat(700_000);
    huge.charCodeAt(huge.length - 1); // built before the clock starts
    const start = performance.now();
    expect(limitEdit('', huge, 2200)!.value).toBe(fitCodePoints(huge, 2200));
    expect(performance.now() - start).toBeLessThan(250);
  });
});

function Box({ limit, multi = false, start = '' }: { limit: number; multi?: boolean; start?: string }) {
  const [text, setText] = useState(start);
  const props = { 'aria-label': 'متن', limit, value: text, onText: setText };
  return (
    <>
      {multi ? <LimitedTextArea {...props} /> : <LimitedInput {...props} />}
      <output>{text}</output>
    </>
  );
}

describe('limited fields', () => {
  it('a title of emoji takes as many characters as its limit, not as many UTF-16 units', async () => {
    const user = userEvent.setup();
    render(<Box limit={5} />);
    await user.type(screen.getByLabelText('متن'), FACE.repeat(7));
    expect(screen.getByRole('status')).toHaveTextContent(FACE.repeat(5));
    expect(screen.getByLabelText<HTMLInputElement>('متن').value).toBe(FACE.repeat(5));
  });

  it.each([
    [false, `ab\ncd`, 'abcd'],
    [true, `ab\r\ncd`, 'ab\nc'],
  ])('a paste that does not fit is cut at the caret (text box: %s)', (multi, pasted, kept) => {
    render(<Box limit={6} multi={multi} start="[]" />);
    const field = screen.getByLabelText<HTMLInputElement>('متن');
    field.setSelectionRange(1, 1);
    const paste = createEvent.paste(field, { clipboardData: { getData: () => pasted + 'x'.repeat(5_000_000) } });
    fireEvent(field, paste);
    expect(paste.defaultPrevented).toBe(true);
    expect(field.value).toBe(`[${kept}]`);
    expect(field.selectionStart).toBe(1 + kept.length);
  });

  it('a paste that fits is left to the browser', () => {
    render(<Box limit={6} />);
    const field = screen.getByLabelText('متن');
    const paste = createEvent.paste(field, { clipboardData: { getData: () => 'abc' } });
    fireEvent(field, paste);
    expect(paste.defaultPrevented).toBe(false);
  });
});
