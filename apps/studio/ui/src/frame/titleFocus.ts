// Naming the window after the page and moving the keyboard to it, 150 ms after each change of path.
import { useEffect, type RefObject } from 'react';
import { PRODUCT_NAME } from '../core/config';

export const TITLE_FOCUS_DELAY_MS = 150;

/** Whether the focused element is one the person is working in, which keeps the focus. */
function keepsFocus(active: HTMLElement, container: HTMLElement): boolean {
  const tag = active.tagName;
  return (
    active.getAttribute('role') === 'tab' ||
    tag === 'INPUT' ||
    tag === 'TEXTAREA' ||
    tag === 'SELECT' ||
    active.isContentEditable ||
    container.contains(active) ||
    active.closest('[data-header-menu]') !== null
  );
}

/**
 * 150 ms after each change of path, the first first-level heading inside `container` names the
 * window and takes the focus (made focusable without a tab stop, no scrolling), unless the person
 * is in a tab, a field, an editable element, the page itself or a top-bar menu. A newer change of
 * path cancels a pending one; a page without a heading changes nothing.
 */
export function useTitleAndFocus(container: RefObject<HTMLElement | null>, pathname: string): void {
  useEffect(() => {
    const timer = setTimeout(() => {
      const content = container.current;
      const heading = content?.querySelector('h1');
      if (!content || !heading) return;
      document.title = `${heading.textContent ?? ''} — ${PRODUCT_NAME}`;
      const active = document.activeElement as HTMLElement | null;
      if (active && active !== document.body && keepsFocus(active, content)) return;
      focusHeading(heading, { preventScroll: true });
    }, TITLE_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [container, pathname]);
}

/** Focuses a heading without giving it a tab stop. */
export function focusHeading(heading: HTMLElement, options?: FocusOptions): void {
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus(options);
}
