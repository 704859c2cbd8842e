// The library curation job as a page follows it, from its events. A job over files that were all
// handled before ends before its start answers with the job's id: its events reach the page
// before the page knows whose they are. So the page listens from the moment it opens and follows
// the job of any event it hears while it follows none (one job runs at a time): a job it has just
// started, whose events came before its id, as a job still running when the page opened.
import { useRef, useState } from 'react';
import { errorText, normalizeError } from '../../core/errors';
import { useNativeEvent } from '../../core/useNativeEvent';
import { formatCount } from '../../widgets/format';
import { ltrText } from '../../widgets/isolate';
import type { LibraryProgress } from '../templates/templates';

/** A folder whose files could not be listed, the folder or something in it unreadable to the studio. */
export const FOLDER_UNREADABLE_TEXT =
  'فایل‌های این پوشه خوانده نشد: خود پوشه یا چیزی در آن برای استودیو خواندنی نیست و قالب‌های آن دیده نمی‌شوند.';
/** A library install that the folder's listing refused. */
export const LIBRARY_FOLDER_UNREADABLE_TEXT = `${FOLDER_UNREADABLE_TEXT} دسترسی پوشه را درست کنید و دوباره نصب کنید.`;

/** Why a library install of a folder did not start, a listing's failure told of the folder, not of the studio. */
export const libraryStartErrorText = (e: unknown) =>
  normalizeError(e).code === 'workspace.io' ? LIBRARY_FOLDER_UNREADABLE_TEXT : errorText(e);

/** A running install that waits for its turn while another curator (a `shelvane` run, say) decides files of the workspace. */
export const LIBRARY_WAITING_TEXT =
  'نصب منتظر نوبت است: برنامهٔ دیگری (مثلاً shelvane در خط فرمان) اکنون قالب‌های همین فضای کاری را بررسی می‌کند. نصب پس از پایان کار آن خودبه‌خود ادامه می‌یابد؛ اگر نمی‌خواهید صبر کنید، «توقف» را بزنید.';

/** Whether the job waits for the turn another curator holds: what it would work on is not under way. */
export const libraryWaits = (p: Pick<LibraryProgress, 'state' | 'waiting'>) => p.state === 'running' && p.waiting;

/** The count of files a fault of the machine left undecided, as a clause of a progress line; empty while there are none. */
export const undecidedClause = (p: Pick<LibraryProgress, 'undecided'>) => (p.undecided > 0 ? `، بی‌تصمیم ${formatCount(p.undecided)}` : '');

/** What kept the engine from its work, by the cause the native side names, where no library is named. */
const MACHINE_CAUSES: Readonly<Record<string, string>> = {
  text_libraries: 'کتابخانه‌های متنش راه نیفتادند',
  fonts: 'کتابخانهٔ قلم‌هایش راه نیفتاد',
  memory: 'حافظهٔ رایانه کم آمد',
  folders: 'پوشه‌های کارش باز نشد',
};

/**
 * The one sentence of a fault of the machine that kept the install from deciding files: no verdict
 * on them, which the next install takes again. Empty while there is none.
 */
export function libraryMachineText(p: Pick<LibraryProgress, 'machine' | 'undecided'>): string {
  if (!p.machine) return '';
  const what = p.machine.library
    ? `موتور عکس روی این رایانه ${ltrText(p.machine.library)} را بار نکرد`
    : `موتور عکس روی این رایانه نتوانست کارش را انجام دهد: ${MACHINE_CAUSES[p.machine.cause] ?? 'کتابخانه‌ای که لازم داشت بار نشد'}`;
  const then = p.machine.library ? 'پس از نصب دوبارهٔ این کتابخانه' : 'پس از بررسی وضعیت رایانه';
  return `${what}؛ دربارهٔ ${formatCount(p.undecided)} فایل تصمیمی گرفته نشد و نصب بعدی دوباره آن‌ها را بررسی می‌کند. این ایراد از فایل‌ها نیست؛ ${then}، نصب پوشه را دوباره اجرا کنید.`;
}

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
