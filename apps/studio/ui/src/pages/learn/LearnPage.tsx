// The lessons by group with the person's progress; each lesson walks the real pages.
import { useEffect, useRef, useState } from 'react';
import { useAssistantChanged, usePageSummary } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount } from '../../widgets/format';
import { RetryButton } from '../../widgets/RetryButton';
import styles from './Learn.module.css';
import type { TutorialView } from '../../core/commands.gen';
import { useTour, type Lesson } from './tour';

export type { TutorialView } from '../../core/commands.gen';

const inMiddle = (l: Lesson) => !l.done && (l.resume_step ?? 0) > 0;

/** The groups to show with their lessons; one group "درس‌ها" when the view has none. */
export function lessonGroups(view: Pick<TutorialView, 'lessons' | 'groups'>): { id: string; title: string; lessons: Lesson[] }[] {
  if (view.groups.length === 0) return view.lessons.length ? [{ id: '', title: 'درس‌ها', lessons: view.lessons }] : [];
  return view.groups
    .map((g) => ({ id: g.id, title: g.title_fa, lessons: view.lessons.filter((l) => (l.group ?? '') === g.id) }))
    .filter((g) => g.lessons.length > 0);
}

export const percentDone = (done: number, total: number) => (total > 0 ? Math.round((done / total) * 100) : 0);

export function LearnPage() {
  const { tour, start } = useTour();
  const [error, setError] = useState('');
  const viewRead = useLoad(() => callCommand('tutorial_view'), [], {
    done: () => setError(''),
    failed: (e) => setError(errorText(e)),
  });
  const view = viewRead.value ?? null;
  const setView = viewRead.set;
  const load = viewRead.reload;
  const hadTour = useRef(tour !== null);

  usePageSummary(
    'learn',
    'آموزش',
    view ? `درس‌های آموزش استودیو؛ ${view.done} از ${view.total} درس انجام شده است.` : 'درس‌های آموزش استودیو.',
  );

  useEffect(() => {
    if (hadTour.current && tour === null) load();
    hadTour.current = tour !== null;
  }, [tour]);
  useAssistantChanged(load);

  const marking = useAction((lesson: Lesson, done: boolean) => callCommand('tutorial_mark', { lessonId: lesson.id, done }), {
    done: setView,
    failed: (e) => setError(errorText(e)),
  });
  const mark = marking.run;

  const next = view?.next ? view.lessons.find((l) => l.id === view.next) : undefined;
  const startLabel = (l: Lesson) =>
    `${view?.fresh ? 'شروع آموزش' : inMiddle(l) ? `ادامه از گام ${formatCount((l.resume_step ?? 0) + 1)}` : 'ادامه'}: «${l.title_fa}»`;

  return (
    <div className={page.page}>
      <h1 className={page.title}>آموزش</h1>
      <p className={page.hint}>
        هر درس چند گام کوتاه است و روی خود صفحهٔ واقعی نشانتان می‌دهد چه کنید. هر ترتیبی که خواستید جلو بروید؛ جایی را که رسیدید یادم
        می‌ماند و هر وقت برگردید از همان‌جا ادامه می‌دهید.
      </p>
      {error && (
        <>
          <p role="alert" className={page.error}>
            {error}
          </p>
          <RetryButton onRetry={load} />
        </>
      )}
      {!view && !error && <p role="status">در حال خواندن درس‌ها...</p>}
      {view && (
        <>
          <section className={page.box} aria-labelledby="learn-progress">
            <h2 id="learn-progress" className={page.sectionTitle}>
              پیشرفت شما
            </h2>
            <progress value={view.done} max={view.total} aria-label="درس‌های انجام‌شده" />
            <p>{`${formatCount(view.done)} از ${formatCount(view.total)} درس انجام شده است (${formatCount(percentDone(view.done, view.total))}٪).`}</p>
            {next ? (
              <Button onClick={() => start(next)}>{startLabel(next)}</Button>
            ) : (
              view.lessons.length > 0 && <p>همهٔ درس‌ها را دیده‌اید. هر کدام را می‌شود دوباره دید.</p>
            )}
          </section>
          {lessonGroups(view).map((group) => (
            <section key={group.id} className={page.box} aria-labelledby={`group-${group.id}`}>
              <h2 id={`group-${group.id}`} className={page.sectionTitle}>
                {`${group.title} ${formatCount(group.lessons.filter((l) => l.done).length)} از ${formatCount(group.lessons.length)}`}
              </h2>
              <ul className={styles.grid}>
                {group.lessons.map((l) => (
                  <li key={l.id} className={[page.box, l.done ? styles.done : ''].join(' ')}>
                    <b>{l.title_fa}</b>{' '}
                    {l.is_new && <span className={page.badge}>تازه</span>}
                    {l.done && <span className={page.badgeOk}>انجام شد ✓</span>}
                    {inMiddle(l) && (
                      <span className={page.badgeWarn}>{`گام ${formatCount((l.resume_step ?? 0) + 1)} از ${formatCount(l.steps.length)}`}</span>
                    )}
                    <p>{l.summary_fa}</p>
                    <p className={page.hint}>{`${formatCount(l.minutes)} دقیقه · ${formatCount(l.steps.length)} گام`}</p>
                    <div className={page.controls}>
                      <Button
                        variant={inMiddle(l) ? 'primary' : 'secondary'}
                        aria-label={l.done || inMiddle(l) ? undefined : `شروع درس ${l.title_fa}`}
                        onClick={() => start(l)}
                      >
                        {l.done ? 'دوباره دیدن' : inMiddle(l) ? 'ادامه' : 'شروع درس'}
                      </Button>
                      {inMiddle(l) && (
                        <Button variant="secondary" onClick={() => start(l, 0)}>
                          از اول
                        </Button>
                      )}
                      <Button
                        variant="secondary"
                        aria-label={`${l.done ? 'انجام‌نشده کردن' : 'انجام‌شده کردن'} ${l.title_fa}`}
                        onClick={() => void mark(l, !l.done)}
                      >
                        {l.done ? 'انجام‌نشده' : 'انجام دادم'}
                      </Button>
                    </div>
                    <details>
                      <summary>گام‌های این درس</summary>
                      <ol className="fa-steps">
                        {l.steps.map((s, i) => (
                          <li key={i}>{s.text_fa}</li>
                        ))}
                      </ol>
                    </details>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </>
      )}
    </div>
  );
}
