// The library curation job as a page follows it, from its events. A job over files that were all
// handled before ends before its start answers with the job's id: its events reach the page
// before the page knows whose they are. So the page listens from the moment it opens and follows
// the job of any event it hears while it follows none (one job runs at a time): a job it has just
// started, whose events came before its id, as a job still running when the page opened.
import { useRef, useState } from 'react';
import { errorText, normalizeError } from '../../core/errors';
import { useNativeEvent } from '../../core/useNativeEvent';
import type { LibraryProgress } from '../templates/templates';

/** A folder whose files could not be listed, the folder or something in it unreadable to the studio. */
export const FOLDER_UNREADABLE_TEXT =
  'فایل‌های این پوشه خوانده نشد: خود پوشه یا چیزی در آن برای استودیو خواندنی نیست و قالب‌های آن دیده نمی‌شوند.';
/** A library install that the folder's listing refused. */
export const LIBRARY_FOLDER_UNREADABLE_TEXT = `${FOLDER_UNREADABLE_TEXT} دسترسی پوشه را درست کنید و دوباره نصب کنید.`;

/** Why a library install of a folder did not start, a listing's failure told of the folder, not of the studio. */
export const libraryStartErrorText = (e: unknown) =>
  normalizeError(e).code === 'workspace.io' ? LIBRARY_FOLDER_UNREADABLE_TEXT : errorText(e);

/** Whether `next` tells more of the same job than `known`: an end is final; else the count decides. */
export function newerProgress(known: LibraryProgress | null, next: LibraryProgress): boolean {
  if (!known || known.job_id !== next.job_id) return true;
  if (known.state !== 'running') return false;
  return next.state !== 'running' || next.done >= known.done;
}

export interface LibraryJobHandlers {
  /** Each progress of the followed job that tells more than the one before. */
  progress?: (p: LibraryProgress) => void;
  /** The followed job's end (done or canceled), once. */
  ended?: (p: LibraryProgress) => void;
}

export function useLibraryJob(handlers: LibraryJobHandlers = {}) {
  const [progress, setProgress] = useState<LibraryProgress | null>(null);
  // The job the page follows and what it last knows of it: refs, so that an event and the start's
  // answer that arrive in one tick see each other.
  const following = useRef<string | null>(null);
  const known = useRef<LibraryProgress | null>(null);
  const latest = useRef(handlers);
  latest.current = handlers;

  const take = (p: LibraryProgress) => {
    if (p.job_id !== following.current || !newerProgress(known.current, p)) return;
    known.current = p;
    setProgress(p);
    latest.current.progress?.(p);
    if (p.state !== 'running') {
      following.current = null;
      latest.current.ended?.(p);
    }
  };

  useNativeEvent('curate-library-progress', (e) => {
    const p = e.payload;
    if (!p || typeof p !== 'object') return;
    // A job this page follows not yet, nor has seen end: followed from this event on.
    if (following.current === null && known.current?.job_id !== p.job_id) {
      following.current = p.job_id;
      known.current = null;
    }
    take(p);
  });

  /** Follows the job the page has just started, from `start` on, unless its events came first. */
  const follow = (start: LibraryProgress) => {
    if (known.current?.job_id === start.job_id) return;
    following.current = start.job_id;
    known.current = start;
    setProgress(start);
  };

  return { progress, running: progress?.state === 'running', follow };
}
