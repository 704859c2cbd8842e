import { afterEach, describe, expect, it, vi } from 'vitest';
import { installDiagnostics, logError } from './log';

describe('error logging', () => {
  let undo: (() => void) | null = null;
  afterEach(() => {
    undo?.();
    undo = null;
    vi.restoreAllMocks();
  });

  it('writes the code only', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    logError({ code: 'auth.expired', params: {} });
    logError(new Error('secret text'));
    expect(warn.mock.calls).toEqual([
      ['studio.error', 'auth.expired'],
      ['studio.error', 'app.unknown'],
    ]);
  });

  it('routes console output and uncaught failures to codes, and undoes itself', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    undo = installDiagnostics();
    console.error('plain text', { code: 'auth.expired', params: {} });
    console.warn({ code: 'workspace.db', params: {} });
    const event = new ErrorEvent('error', { error: { code: 'path.io', params: {} }, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    const rejection = new Event('unhandledrejection', { cancelable: true }) as PromiseRejectionEvent;
    Object.defineProperty(rejection, 'reason', { value: 'oops' });
    window.dispatchEvent(rejection);
    expect(warn.mock.calls).toEqual([
      ['studio.error', 'app.unknown'],
      ['studio.error', 'workspace.db'],
      ['studio.error', 'path.io'],
      ['studio.error', 'app.unknown'],
    ]);
    expect(error).not.toHaveBeenCalled();

    // A second installation replaces the first; undoing restores the console.
    const second = installDiagnostics();
    undo = null;
    second();
    expect(console.warn).toBe(warn);
    expect(console.error).toBe(error);
    expect((window as { __studioRestoreDiagnostics?: unknown }).__studioRestoreDiagnostics).toBeUndefined();
  });
});
