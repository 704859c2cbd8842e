import { useEffect, useRef } from 'react';
import { listenEvent, type NativeEvent } from './bridge';
import type { EventName, Events } from './commands.gen';

/**
 * Listens to a native event for the component's lifetime: an unsubscribe function that arrives
 * after unmounting is called at once, and a failed subscription is dropped. The latest handler is
 * called, so callers need not memoise it.
 */
export function useNativeEvent<E extends EventName>(
  name: E,
  handler: (event: NativeEvent<Events[E]>) => void,
  enabled = true,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    let unlisten: (() => Promise<void>) | null = null;
    listenEvent(name, (e) => {
      if (alive) latest.current(e);
    }).then(
      (fn) => {
        if (alive) unlisten = fn;
        else fn().catch(() => {});
      },
      () => {},
    );
    return () => {
      alive = false;
      if (unlisten) unlisten().catch(() => {});
    };
  }, [name, enabled]);
}

/** Calls the latest handler on every focus of the window. */
export function useWindowFocus(handler: () => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    const onFocus = () => latest.current();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [enabled]);
}
