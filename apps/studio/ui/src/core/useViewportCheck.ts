// Tells the native side the page's size after the window gained focus, was resized or became
// visible, so that a window whose page laid itself out at another size gets nudged.
import { useEffect } from 'react';
import { callCommand } from './bridge';

export const VIEWPORT_SETTLE_MS = 500;
export const VIEWPORT_MIN_GAP_MS = 3000;

export function useViewportCheck(): void {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let last = -Infinity;
    const report = () => {
      const now = Date.now();
      if (now - last < VIEWPORT_MIN_GAP_MS) return;
      last = now;
      callCommand('viewport_check', { cssWidth: window.innerWidth, cssHeight: window.innerHeight }).catch(() => {});
    };
    const schedule = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(report, VIEWPORT_SETTLE_MS);
    };
    window.addEventListener('focus', schedule);
    window.addEventListener('resize', schedule);
    document.addEventListener('visibilitychange', schedule);
    return () => {
      if (timer !== undefined) clearTimeout(timer);
      window.removeEventListener('focus', schedule);
      window.removeEventListener('resize', schedule);
      document.removeEventListener('visibilitychange', schedule);
    };
  }, []);
}
