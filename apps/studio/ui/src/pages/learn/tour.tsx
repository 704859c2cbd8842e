// The lesson being followed across pages and restarts (kept in local storage), and the floating
// card of its current step.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { readLocal, removeLocal, writeLocal } from '../../core/storage';
import { formatCount } from '../../widgets/format';
import { FLASH_CLASS, FLASH_MS } from '../../widgets/hooks';
import type { LessonView as Lesson } from '../../core/commands.gen';
import styles from './Learn.module.css';

export type { LessonView as Lesson, Step3 as LessonStep } from '../../core/commands.gen';

export interface Tour {
  lesson: Lesson;
  step: number;
  collapsed: boolean;
}

export const TOUR_KEY = 'studio.tour';
export const ANCHOR_FLASH_DELAY_MS = 500;

interface TourApi {
  tour: Tour | null;
  start: (lesson: Lesson, step?: number) => void;
  go: (step: number) => void;
  collapse: (flag: boolean) => void;
  stop: () => void;
  finish: () => void;
}

const TourContext = createContext<TourApi | null>(null);

export function useTour(): TourApi {
  const api = useContext(TourContext);
  if (!api) throw new Error('useTour needs the TourProvider');
  return api;
}

/** The stored tour, when it reads and its lesson has steps. */
export function readStoredTour(): Tour | null {
  const text = readLocal(TOUR_KEY);
  if (!text) return null;
  try {
    const t = JSON.parse(text) as Tour;
    if (!t || typeof t !== 'object' || !Array.isArray(t.lesson?.steps) || t.lesson.steps.length === 0) return null;
    const step = Number.isInteger(t.step) ? Math.min(Math.max(t.step, 0), t.lesson.steps.length - 1) : 0;
    return { lesson: t.lesson, step, collapsed: t.collapsed === true };
  } catch {
    return null;
  }
}

/** The step's route cut at its first "?" or "#". */
export const routePath = (route: string) => route.replace(/[?#].*$/, '');

// Scrolls to the step's anchor and flashes it a moment after the page changed; gives the way to
// drop the flash when the tour goes before it fires.
function flashAnchor(anchor: string | null | undefined): () => void {
  if (!anchor) return () => {};
  let unflash: ReturnType<typeof setTimeout> | undefined;
  const flash = setTimeout(() => {
    const element = document.getElementById(anchor);
    if (!element) return;
    element.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    element.classList.add(FLASH_CLASS);
    unflash = setTimeout(() => element.classList.remove(FLASH_CLASS), FLASH_MS);
  }, ANCHOR_FLASH_DELAY_MS);
  return () => {
    clearTimeout(flash);
    if (unflash !== undefined) clearTimeout(unflash);
  };
}

export function TourProvider({ children }: { children: ReactNode }) {
  const [tour, setTour] = useState<Tour | null>(readStoredTour);
  const navigate = useNavigate();
  const dropFlash = useRef<() => void>(() => {});
  useEffect(() => () => dropFlash.current(), []);

  useEffect(() => {
    if (tour) writeLocal(TOUR_KEY, JSON.stringify(tour));
    else removeLocal(TOUR_KEY);
  }, [tour]);

  const goTo = useCallback(
    (lesson: Lesson, step: number) => {
      const last = Math.max(lesson.steps.length - 1, 0);
      const index = Math.min(Math.max(Math.floor(step) || 0, 0), last);
      setTour({ lesson, step: index, collapsed: false });
      callCommand('tutorial_mark', { lessonId: lesson.id, step: index }).catch(() => {});
      const target = lesson.steps[index];
      if (!target) return;
      // A step's anchor goes into the address too, so that a page whose sections hide in tabs (the
      // settings) opens the one that holds it.
      navigate(target.anchor && !target.route.includes('#') ? `${target.route}#${target.anchor}` : target.route);
      dropFlash.current();
      dropFlash.current = flashAnchor(target.anchor);
    },
    [navigate],
  );

  const api = useMemo<TourApi>(
    () => ({
      tour,
      start: (lesson, step) => goTo(lesson, step ?? lesson.resume_step ?? 0),
      go: (step) => {
        if (tour) goTo(tour.lesson, step);
      },
      collapse: (flag) => setTour((t) => (t ? { ...t, collapsed: flag } : t)),
      stop: () => setTour(null),
      finish: () => setTour(null),
    }),
    [tour, goTo],
  );
  return <TourContext.Provider value={api}>{children}</TourContext.Provider>;
}

export function LessonOverlay() {
  const { tour, go, collapse, stop, finish } = useTour();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [error, setError] = useState('');
  if (!tour || pathname.startsWith('/login')) return null;
  const { lesson, step } = tour;
  const total = lesson.steps.length;
  const current = lesson.steps[step];
  const n = formatCount(step + 1);
  const m = formatCount(total);
  if (tour.collapsed)
    return (
      <button type="button" className={styles.tab} aria-label={`نمایش درس «${lesson.title_fa}»، گام ${n} از ${m}`} onClick={() => collapse(false)}>
        {`درس «${lesson.title_fa}» · گام ${n} از ${m}`}
      </button>
    );
  const onPage = current !== undefined && routePath(current.route) === pathname;
  const end = async () => {
    setError('');
    try {
      await callCommand('tutorial_mark', { lessonId: lesson.id, done: true });
      finish();
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <section className={styles.card} aria-label={`درس «${lesson.title_fa}»`}>
      <b>{lesson.title_fa}</b>
      <p>{`گام ${n} از ${m}`}</p>
      <progress value={step + 1} max={total} aria-label="پیشرفت در این درس" />
      <p aria-live="polite">{current?.text_fa}</p>
      {!onPage && current && (
        <p>
          این گام در صفحهٔ دیگری است.{' '}
          <button type="button" onClick={() => navigate(current.route)}>
            رفتن به صفحهٔ این گام
          </button>
        </p>
      )}
      {error && <p role="alert">{error}</p>}
      <div className={styles.buttons}>
        {step > 0 && (
          <button type="button" onClick={() => go(step - 1)}>
            گام پیش
          </button>
        )}
        {step < total - 1 ? (
          <button type="button" onClick={() => go(step + 1)}>
            گام بعد
          </button>
        ) : (
          <button type="button" onClick={() => void end()}>
            پایان درس
          </button>
        )}
        <button type="button" onClick={() => collapse(true)}>
          کوچک کردن
        </button>
        <button type="button" onClick={stop}>
          بستن درس
        </button>
      </div>
    </section>
  );
}
