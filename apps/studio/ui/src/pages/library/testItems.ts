// The library items the page's tests list: photos of one folder unless said otherwise.
import { within } from '@testing-library/react';
import { expect } from 'vitest';
import type { LibraryItemView } from '../../core/commands.gen';
import { libraryItem } from '../../testing/widgets';

export const folder = '/home/sara/Photos';

export const item = (rel: string, extra: Partial<LibraryItemView> = {}): LibraryItemView => libraryItem(folder, rel, extra);

/** The innermost element whose whole text matches: the sentence a name is shown in. */
export const sentenceOf = (container: HTMLElement, pattern: RegExp) =>
  within(container).getByText((_, el) => !!el && pattern.test(el.textContent ?? '') && ![...el.children].some((c) => pattern.test(c.textContent ?? '')));

/** A file name inside a right-to-left sentence keeps its own left-to-right order ("01.jpg", not "jpg.01"). */
export function expectNameLeftToRight(container: HTMLElement, sentence: RegExp, name: string) {
  const isolated = [...sentenceOf(container, sentence).querySelectorAll('bdi')].find((b) => b.textContent === name);
  expect(isolated, name).toBeDefined();
  expect(isolated).toHaveAttribute('dir', 'ltr');
}
