// Error logging that writes error codes only: never a message, stack or payload.
import { normalizeError } from './errors';

type Writer = (code: string) => void;

let writer: Writer = (code) => console.warn('studio.error', code);

export function logError(value: unknown): void {
  try {
    writer(normalizeError(value).code);
  } catch {
    // logging never throws
  }
}

interface DiagWindow extends Window {
  __studioRestoreDiagnostics?: () => void;
}

/** Routes console errors and uncaught failures to `logError`; answers the undo function. */
export function installDiagnostics(): () => void {
  const w = window as DiagWindow;
  if (typeof w.__studioRestoreDiagnostics === 'function') w.__studioRestoreDiagnostics();

  const origError = console.error;
  const origWarn = console.warn;
  const origWriter = writer;
  writer = (code) => origWarn.call(console, 'studio.error', code);
  console.error = (first?: unknown) => logError(first);
  console.warn = (first?: unknown) => logError(first);

  const onError = (e: ErrorEvent) => {
    e.preventDefault();
    logError(e.error);
  };
  const onRejection = (e: PromiseRejectionEvent) => {
    e.preventDefault();
    logError(e.reason);
  };
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);

  const undo = () => {
    if (w.__studioRestoreDiagnostics !== undo) return;
    console.error = origError;
    console.warn = origWarn;
    writer = origWriter;
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
    delete w.__studioRestoreDiagnostics;
  };
  w.__studioRestoreDiagnostics = undo;
  return undo;
}
