import { useEffect, useRef, type RefObject } from 'react';

/** Guards what a component does after an await: `current` is false once it unmounted. */
export function useAlive(): RefObject<boolean> {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
