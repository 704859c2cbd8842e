// The library curation job as a page follows it: the job's events, and the job's state read from
// the native side when the page opens and again once the job has started. A job over files that
// were all handled before ends before its start answers and its events reach no one; the state
// read afterwards still brings its end and its counts.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import type { LibraryProgress } from '../templates/templates';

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
  const alive = useAlive();
  const [progress, setProgress] = useState<LibraryProgress | null>(null);
  // The job the page follows, and what it last knows of it: refs, so that an event and the state
  // read that arrive in one tick see each other.
  const following = useRef<string | null>(null);
  const known = useRef<LibraryProgress | null>(null);
  const latest = useRef(handlers);
  latest.current = handlers;

  const take = (p: LibraryProgress) => {
    if (following.current === null || p.job_id !== following.current || !newerProgress(known.current, p)) return;
    known.current = p;
    setProgress(p);
    latest.current.progress?.(p);
    if (p.state !== 'running') {
      following.current = null;
      latest.current.ended?.(p);
    }
  };

  const readState = () =>
    callCommand('curate_library_status').then(
      (p) => {
        if (alive.current && p && typeof p === 'object') take(p);
      },
      () => {},
    );

  useNativeEvent('curate-library-progress', (e) => {
    const p = e.payload;
    if (p && typeof p === 'object') take(p);
  });

  // On opening: a job still running is followed; the last one that ended shows its summary.
  useEffect(() => {
    callCommand('curate_library_status').then(
      (p) => {
        if (!alive.current || !p || typeof p !== 'object' || known.current) return;
        known.current = p;
        setProgress(p);
        if (p.state === 'running') following.current = p.job_id;
      },
      () => {},
    );
  }, []);

  /** Follows the job the page has just started, from `start` on, and reads its state once. */
  const follow = (start: LibraryProgress) => {
    following.current = start.job_id;
    known.current = start;
    setProgress(start);
    void readState();
  };

  return { progress, running: progress?.state === 'running', follow };
}
