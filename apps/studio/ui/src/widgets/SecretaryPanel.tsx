// The secretary's list for the selected brand: the day's briefing, the suggestions with their
// snoozes, today's and the other open tasks and reminders, and the form that notes a new one.
import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { isAppRoute } from '../core/routes';
import { errorText } from '../core/errors';
import page from '../style/page.module.css';
import { Button } from './Button';
import { DateField } from './DateField';
import { formatCount, persianDateText } from './format';
import { briefingListLine, useSecretary, type SecretaryAct, type SecretaryItem } from './useSecretary';

const dueFormat = new Intl.DateTimeFormat('fa-IR-u-ca-persian', {
  weekday: 'long',
  day: 'numeric',
  month: 'long',
  hour: '2-digit',
  minute: '2-digit',
});

export const TITLE_MAX = 200;

/** The chosen local day at the chosen time (09:00 when empty), in whole Unix seconds; null without a day. */
export function dueAt(day: string, time: string): number | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!d) return null;
  const t = /^(\d{2}):(\d{2})$/.exec(time) ?? ['', '09', '00'];
  const at = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), Number(t[1]), Number(t[2]), 0);
  return Math.floor(at.getTime() / 1000);
}

function ItemRow({ item, act }: { item: SecretaryItem; act: (id: string, a: SecretaryAct) => void }) {
  return (
    <li>
      <strong>{item.title_fa}</strong>
      {item.due_at !== null && item.due_at > 0 && <span> {persianDateText(dueFormat, new Date(item.due_at * 1000))}</span>}
      {item.origin === 'assistant' && <span className={page.hint}> ثبت‌شده با دستیار</span>}{' '}
      <Button variant="secondary" aria-label={`انجام شد: ${item.title_fa}`} onClick={() => act(item.id, 'done')}>
        انجام شد
      </Button>
    </li>
  );
}

export function SecretaryPanel() {
  const navigate = useNavigate();
  const { view, act, add, briefingSeen } = useSecretary();
  const [error, setError] = useState<string | null>(null);
  const [title, setTitle] = useState('');
  const [kind, setKind] = useState<'task' | 'reminder'>('task');
  const [day, setDay] = useState('');
  const [time, setTime] = useState('09:00');

  if (!view) return <p className={page.hint}>منشی برای برند انتخاب‌شده آماده نیست؛ پس از انتخاب برند دوباره باز کنید.</p>;

  const run = (p: Promise<void>) => {
    setError(null);
    p.catch((e) => setError(errorText(e)));
  };
  const doAct = (id: string, a: SecretaryAct) => run(act(id, a));
  const trimmed = title.trim();
  const canSubmit = trimmed !== '' && !(kind === 'reminder' && day === '');
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    setError(null);
    add({ kind, title: trimmed, due_at: dueAt(day, time) }).then(
      () => {
        setTitle('');
        setDay('');
      },
      (err) => setError(errorText(err)),
    );
  };

  return (
    <div>
      {view.briefing && (
        <section aria-label="گزارش روزانه" className={page.box}>
          <h3>{view.briefing.title_fa}</h3>
          <ul>
            {view.briefing.lines_fa.map((line, i) => (
              <li key={i}>{briefingListLine(line)}</li>
            ))}
          </ul>
          <Button variant="secondary" onClick={() => void briefingSeen()}>
            دیدم
          </Button>
        </section>
      )}
      {error && <p role="alert">{error}</p>}

      <section aria-label="پیشنهاد‌ها">
        <h3>
          پیشنهاد‌ها {view.suggestions.length > 0 && `(${formatCount(view.suggestions.length)})`}
        </h3>
        {view.suggestions.length === 0 && <p className={page.hint}>پیشنهاد تازه‌ای نیست؛ همه‌چیز سر جایش است.</p>}
        <ul>
          {view.suggestions.map((s) => (
            <li key={s.id} data-priority={s.priority}>
              <strong>{s.title_fa}</strong>
              {s.detail_fa && <p>{s.detail_fa}</p>}
              <div>
                {s.route && isAppRoute(s.route) && (
                  <Button variant="secondary" onClick={() => navigate(s.route)}>
                    رفتن به صفحه
                  </Button>
                )}
                <select
                  aria-label={`عقب انداختن: ${s.title_fa}`}
                  value=""
                  onChange={(e) => e.target.value && doAct(s.id, e.target.value as SecretaryAct)}
                >
                  <option value="">عقب انداختن…</option>
                  <option value="snooze_hour">یک ساعت دیگر</option>
                  <option value="snooze_tomorrow">فردا صبح</option>
                  <option value="snooze_week">هفتهٔ بعد</option>
                </select>
                <Button variant="secondary" aria-label={`دیگر نگو: ${s.title_fa}`} onClick={() => doAct(s.id, 'dismiss')}>
                  دیگر نگو
                </Button>
              </div>
            </li>
          ))}
        </ul>
      </section>

      <section aria-label="کار‌های امروز منشی">
        <h3>کار‌های امروز</h3>
        {view.today.length === 0 ? (
          <p className={page.hint}>کار یا یادآوری برای امروز ثبت نشده است.</p>
        ) : (
          <ul>
            {view.today.map((i) => (
              <ItemRow key={i.id} item={i} act={doAct} />
            ))}
          </ul>
        )}
      </section>
      {view.later.length > 0 && (
        <section aria-label="کار‌های باز">
          <h3>کار‌های باز</h3>
          <ul>
            {view.later.map((i) => (
              <ItemRow key={i.id} item={i} act={doAct} />
            ))}
          </ul>
        </section>
      )}

      <form aria-label="ثبت کار یا یادآوری" onSubmit={submit}>
        <h3>کار یا یادآوری تازه</h3>
        <label>
          عنوان
          <input value={title} maxLength={TITLE_MAX} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label>
          نوع
          <select value={kind} onChange={(e) => setKind(e.target.value as 'task' | 'reminder')}>
            <option value="task">کار</option>
            <option value="reminder">یادآوری (با روز و ساعت)</option>
          </select>
        </label>
        <DateField label="روز" value={day} required={kind === 'reminder'} onChange={setDay} />
        <label>
          ساعت
          <input type="time" value={time} disabled={day === ''} onChange={(e) => setTime(e.target.value)} />
        </label>
        <Button type="submit" disabled={!canSubmit}>
          ثبت
        </Button>
        <p className={page.hint}>
          فقط یک یادداشت روی همین رایانه است؛ چیزی ساخته یا فرستاده نمی‌شود. «یادم بنداز …» را به دستیار هم می‌توانید بگویید.
        </p>
      </form>
    </div>
  );
}
