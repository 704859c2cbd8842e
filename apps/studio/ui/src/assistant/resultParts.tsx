// Building blocks of the step result views: a list with its empty text, a text button that leads
// to a page of the studio, and a finished picture with its size.
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { assetUrl } from '../core/bridge';
import { PictureOr, THUMB_FAILED } from '../widgets/photo/LibraryThumb';
import { sizeOf, str, type Rec } from './resultLabels';
import styles from './StepResults.module.css';

/** A view of one result record; it renders nothing for a record it cannot show. */
export type ResultView = (r: Rec) => ReactNode;

export function Lines({ items, empty, ordered = false }: { items: ReactNode[]; empty?: string; ordered?: boolean }) {
  if (items.length === 0) return empty ? <p>{empty}</p> : null;
  const body = items.map((line, i) => <li key={i}>{line}</li>);
  return ordered ? <ol className="fa-steps">{body}</ol> : <ul>{body}</ul>;
}

/** A text button that navigates inside the studio. */
export function Go({ to, state, children }: { to: string; state?: unknown; children: ReactNode }) {
  const navigate = useNavigate();
  return (
    <button type="button" className={styles.link} onClick={() => navigate(to, state === undefined ? undefined : { state })}>
      {children}
    </button>
  );
}

/** A line of text followed by a link. */
export function WithLink({ text, to, label, state }: { text: ReactNode; to: string; label: string; state?: unknown }) {
  return (
    <p>
      {text}
      {text !== '' && ' '}
      <Go to={to} state={state}>
        {label}
      </Go>
    </p>
  );
}

/** A picture written on this PC, with its size reading left to right. */
export function Picture({ r, alt }: { r: Rec; alt: string }) {
  const path = str(r.path);
  return (
    <>
      {path && <PictureOr className={styles.picture} src={assetUrl(path)} alt={alt} fallback={THUMB_FAILED} />}
      <p>
        <bdi dir="ltr">{sizeOf(r.width, r.height)}</bdi>
      </p>
    </>
  );
}

export const resultStyles = styles;
