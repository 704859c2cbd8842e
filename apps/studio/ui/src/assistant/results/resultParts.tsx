// Small pieces the step result views share: lenient readers of a result's members, a list of
// lines with its empty text, and the text button that goes to the page where the person goes on.
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { isRouteBuilt } from '../../core/built';
import { formatCount } from '../../widgets/format';

export type Fields = Record<string, unknown>;

export const fields = (v: unknown): Fields => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Fields) : {});
export const records = (v: unknown): Fields[] =>
  Array.isArray(v) ? v.filter((e): e is Fields => !!e && typeof e === 'object' && !Array.isArray(e)) : [];
export const tuples = (v: unknown): unknown[][] => (Array.isArray(v) ? v.filter((e): e is unknown[] => Array.isArray(e)) : []);
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((e): e is string => typeof e === 'string') : []);
export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
/** A count in Persian digits with grouping; anything else counts 0. */
export const count = (v: unknown): string => formatCount(num(v));

/** The label of `id` in `labels`, else the identifier itself. */
export const labelOf = (labels: Readonly<Record<string, string>>, id: string): string =>
  Object.prototype.hasOwnProperty.call(labels, id) ? labels[id]! : id;

/** The lines as a list, or the empty text when there are none (nothing without one). */
export function Lines({ items, empty, label }: { items: ReactNode[]; empty?: string; label?: string }) {
  if (items.length === 0) return empty ? <p>{empty}</p> : null;
  return (
    <ul aria-label={label}>
      {items.map((line, i) => (
        <li key={i}>{line}</li>
      ))}
    </ul>
  );
}

/**
 * A text button to a page of the studio; while that page is not built it is left out, or, inside
 * a sentence (`inline`), its words stand as plain text.
 */
export function ResultLink({ to, state, inline, children }: { to: string; state?: unknown; inline?: boolean; children: string }) {
  const navigate = useNavigate();
  if (!isRouteBuilt(to)) return inline ? <>{children}</> : null;
  return (
    <button type="button" className="link" onClick={() => navigate(to, state === undefined ? undefined : { state })}>
      {children}
    </button>
  );
}
