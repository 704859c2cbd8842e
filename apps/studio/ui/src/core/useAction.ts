import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './errors';

/** Anything that can read again after a change, e.g. what `useLoad` returns. */
export interface Reloadable {
  reload: () => void;
}

export interface ActionOptions<A extends unknown[], R> {
  /** Runs with the answer after a success, only while the component is mounted. */
  done?: (answer: R, ...args: A) => void;
  /** Read again after a success, only while the component is mounted. */
  reloads?: readonly Reloadable[];
  /** Runs with the failure, only while the component is mounted (the failure is kept either way). */
  failed?: (error: unknown, ...args: A) => void;
}

export interface Action<A extends unknown[]> {
  /** Starts the work; never rejects, its failure is kept in `error`. A run is not refused while another is busy. */
  run: (...args: A) => Promise<void>;
  /** True while a run is in flight. */
  busy: boolean;
  /** The failure of the last run that failed, cleared when a run starts; undefined when none. */
  error: unknown;
  /** True when `error` holds a failure (a failure may itself be any value). */
  failed: boolean;
  /** The failure's sentence for the person, or '' when none. */
  message: string;
  /** Forgets the failure shown. */
  clear: () => void;
}

interface State {
  busy: boolean;
  error: unknown;
  failed: boolean;
}

const idle: State = { busy: false, error: undefined, failed: false };

/**
 * Runs a change for a component, e.g. a command on a click: busy while it runs, its failure kept,
 * and what follows a success (`done`, `reloads`) or a failure done only while the component is
 * still mounted, so an answer never lands in a component that is gone. A run uses the `work` and
 * options of the render that started it, as a plain handler would, so callers need not memoise them.
 */
export function useAction<A extends unknown[], R>(
  work: (...args: A) => Promise<R> | R,
  options: ActionOptions<A, R> = {},
): Action<A> {
  const [state, setState] = useState<State>(idle);
  const latest = useRef({ work, options });
  latest.current = { work, options };
  const mounted = useRef(false);
  const inFlight = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(async (...args: A) => {
    inFlight.current++;
    setState({ busy: true, error: undefined, failed: false });
    const settle = () => {
      inFlight.current--;
      return mounted.current;
    };
    // What follows is the run's own render's, as a handler's closure would be.
    const { work: started, options: then } = latest.current;
    let answer: R;
    try {
      answer = await started(...args);
    } catch (error) {
      if (!settle()) return;
      setState({ busy: inFlight.current > 0, error, failed: true });
      then.failed?.(error, ...args);
      return;
    }
    if (!settle()) return;
    setState((s) => ({ ...s, busy: inFlight.current > 0 }));
    const { done, reloads } = then;
    done?.(answer, ...args);
    reloads?.forEach((load) => load.reload());
  }, []);

  const clear = useCallback(() => setState((s) => ({ ...s, error: undefined, failed: false })), []);

  return { ...state, message: state.failed ? errorText(state.error) : '', run, clear };
}
