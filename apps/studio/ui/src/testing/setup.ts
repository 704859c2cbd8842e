import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { setTransport } from '../core/bridge';
import { takeStrayCalls } from './fakeNative';

// The suite runs beside the native tests on a busy machine: a page that answers in two seconds
// instead of one is slow, not wrong.
configure({ asyncUtilTimeout: 5_000 });

afterEach(() => {
  cleanup();
  setTransport(null);
  try {
    window.localStorage.clear();
    window.sessionStorage.clear();
  } catch {
    // storage may be unavailable
  }
  const stray = [...new Set(takeStrayCalls())];
  if (stray.length > 0) throw new Error(`the page called commands outside the command set: ${stray.join(', ')}`);
});
