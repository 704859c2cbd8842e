// After a refused save the keyboard goes where the person has to look: the first field marked in
// error, brought into view.
import { useEffect, useRef, type RefObject } from 'react';

/** Focuses the first enabled field marked in error inside `root`; false when there is none. */
export function focusFirstInvalid(root: ParentNode | null | undefined): boolean {
  const field = root?.querySelector<HTMLElement>('[aria-invalid="true"]:not(:disabled)');
  if (!field) return false;
  field.scrollIntoView?.({ block: 'center' });
  field.focus({ preventScroll: true });
  return true;
}

/**
 * Each time `refusals` grows, as soon as `ready` (the fields are enabled again), focuses the first
 * field in error inside `root`.
 */
export function useFocusAfterRefusal(root: RefObject<ParentNode | null>, refusals: number, ready: boolean): void {
  const done = useRef(refusals);
  useEffect(() => {
    if (!ready || refusals === done.current) return;
    done.current = refusals;
    focusFirstInvalid(root.current);
  }, [root, refusals, ready]);
}
