import type { ReactNode } from 'react';

/** The reason beside a disabled button; the button names `id` as its description while it shows. */
export function WhyHint({ id, when, children }: { id: string; when: boolean; children: ReactNode }) {
  if (!when) return null;
  return (
    <span className="why" id={id}>
      {children}
    </span>
  );
}
