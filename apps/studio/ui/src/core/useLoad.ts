import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';

export interface Loaded<T> {
  /** The last answer; kept while a reload runs, undefined before the first one. */
  value: T | undefined;
  /** The failure of the last read, or undefined when it answered. */
  error: unknown;
  /** True when the last read failed (its error may itself be any value). */
  failed: boolean;
  /** True from the start of a read until its answer or failure. */
  loading: boolean;
  /** Reads again now; an answer of an earlier read that arrives later is dropped. */
  reload: () => void;
  /** Replaces the value by hand, e.g. with the reply of a change; a read in flight still lands. */
  set: (next: T | ((previous: T | undefined) => T)) => void;
}

export interface LoadOptions<T = unknown> {
  /** While false nothing is read and a read in flight is dropped; true by default. */
  enabled?: boolean;
  /** Runs with an answer that is kept (the latest read's, while mounted), e.g. to clear a message. */
  done?: (value: T) => void;
  /** Runs with the failure of a read whose answer would have been kept. */
  failed?: (error: unknown) => void;
}

interface State<T> {
  value: T | undefined;
  error: unknown;
  failed: boolean;
  loading: boolean;
}

/**
 * Reads something for a component: calls `read` on mount and whenever `deps` change, and again on
 * `reload`. Only the answer of the latest read is kept, and none once the component unmounted, so
 * a slow answer never overwrites a newer one or lands in a component that is gone. The latest
 * `read` is called, so callers need not memoise it; what it depends on goes in `deps`.
 */
export function useLoad<T>(read: () => Promise<T>, deps: DependencyList, options: LoadOptions<T> = {}): Loaded<T> {
  const enabled = options.enabled ?? true;
  const [state, setState] = useState<State<T>>(() => ({
    value: undefined,
    error: undefined,
    failed: false,
    loading: enabled,
  }));
  const latestRead = useRef(read);
  latestRead.current = read;
  const latestOptions = useRef(options);
  latestOptions.current = options;
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;
  const generation = useRef(0);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      generation.current++;
    };
  }, []);

  const run = useCallback(() => {
    const mine = ++generation.current;
    const applies = () => mounted.current && mine === generation.current;
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    let answer: Promise<T>;
    try {
      answer = Promise.resolve(latestRead.current());
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer.then(
      (value) => {
        if (!applies()) return;
        setState({ value, error: undefined, failed: false, loading: false });
        latestOptions.current.done?.(value);
      },
      (error: unknown) => {
        if (!applies()) return;
        setState((s) => ({ value: s.value, error, failed: true, loading: false }));
        latestOptions.current.failed?.(error);
      },
    );
  }, []);

  useEffect(() => {
    if (enabled) {
      run();
    } else {
      generation.current++;
      setState((s) => (s.loading ? { ...s, loading: false } : s));
    }
    // `deps` stand for what `read` reads; `run` calls the latest `read`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, run, ...deps]);

  const reload = useCallback(() => {
    if (enabledRef.current) run();
  }, [run]);

  const set = useCallback((next: T | ((previous: T | undefined) => T)) => {
    setState((s) => ({
      ...s,
      value: typeof next === 'function' ? (next as (previous: T | undefined) => T)(s.value) : next,
    }));
  }, []);

  return { ...state, reload, set };
}
