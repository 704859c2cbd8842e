// Making and editing pictures on this PC: the PC's tier for image work, where each task runs, the
// ComfyUI of this PC, the assistants' connection to it and the fix-memory sync, the brand's answers
// to the model licences' questions, and the catalogue's model sets with their licence verdicts.
import { useState } from 'react';
import { useAssistantChanged } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { toPersianDigits } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';
import { ComfyMcpBox } from './ComfyMcpBox';
import { ComfyPanel } from './ComfyPanel';
import { FixMemorySyncBox } from './FixMemorySyncBox';
import { ImageRouteChooser } from './ImageRouteChooser';
import type { EnginesView, LicenceVerdict as Verdict, SetView, Situation } from '../../core/commands.gen';

export type { EnginesView, SetView, Situation, Verdict };

export type Answer = boolean | null;

const taskNames: Readonly<Record<string, string>> = {
  generate: 'ساخت پس‌زمینه',
  edit_mask: 'اصلاح بخشی از تصویر',
  edit_instruction: 'ویرایش دستوری',
  edit_reference: 'ویرایش با عکس مرجع',
  cutout: 'حذف پس‌زمینه',
  upscale: 'بزرگ‌نمایی',
};

const reasonTexts: Readonly<Record<string, string>> = {
  sanctions: 'بند تحریم مجوز: دانلود و استفاده از کشوری زیر تحریم جامع ممنوع است؛ برای این برند به کار نمی‌رود.',
  revenue: 'درآمد کسب‌وکار از سقف مجوز بیشتر است؛ برای کار تجاری مجوز جدا از سازنده لازم است.',
  commercial: 'این مدل فقط برای کار غیرتجاری است؛ برای کار تجاری مجوز جدا از سازنده لازم است.',
  unknown_licence: 'مجوز این مدل شناخته نشد؛ به کار نمی‌رود.',
};

const dutyTexts: Readonly<Record<string, string>> = {
  review_outputs: 'خروجی پیش از انتشار بازبینی شود (استودیو همیشه پیش از ارسال تأیید شما را می‌گیرد)',
  ai_disclosure: 'هرجا قانون بخواهد گفته شود که تصویر با هوش مصنوعی ساخته یا ویرایش شده است',
  attribution: 'اگر خود مدل را به کسی بدهید، اطلاعیهٔ مجوزش همراهش باشد',
};

const questions: readonly { key: 'commercial' | 'revenue_under_5m' | 'sanctioned'; text: string }[] = [
  { key: 'commercial', text: 'کاری که با این استودیو می‌کنید تجاری است؟ (فروش یا معرفی محصول و خدمات یک کسب‌وکار)' },
  { key: 'revenue_under_5m', text: 'درآمد سالانهٔ کسب‌وکار، همراه شرکت‌های وابسته‌اش، کمتر از ۵ میلیون دلار آمریکا است؟' },
  { key: 'sanctioned', text: 'کسب‌وکار در کشوری زیر تحریم جامع آمریکا کار می‌کند؟ (مثل ایران، کوبا، کرهٔ شمالی، سوریه)' },
];

const questionShortNames: Readonly<Record<string, string>> = {
  commercial: 'تجاری بودن کار',
  revenue_under_5m: 'سقف درآمد',
  revenue: 'سقف درآمد',
  sanctioned: 'کشور محل کار',
};

const boughtLicences: readonly { id: string; label: string }[] = [
  { id: 'bfl', label: 'Black Forest Labs (مدل‌های FLUX)' },
  { id: 'qwen', label: 'Alibaba Cloud' },
];

const setGroups: readonly { id: SetView['place']; title: string }[] = [
  { id: 'recommended', title: 'پیشنهاد برای این رایانه' },
  { id: 'optional', title: 'بهبود‌های اختیاری' },
  { id: 'other', title: 'مدل‌های دیگر' },
];

const answerChoices: readonly { value: Answer; label: string }[] = [
  { value: true, label: 'بله' },
  { value: false, label: 'نه' },
  { value: null, label: 'هنوز نمی‌گویم' },
];

export interface Badge {
  label: string;
  detail: string;
  tone: 'ok' | 'duty' | 'no' | 'ask';
}

export function licenceVerdictBadge(verdict: Verdict): Badge {
  if (verdict.verdict === 'allowed') {
    const duties = verdict.duties ?? [];
    if (duties.length === 0) return { label: 'مجاز', detail: '', tone: 'ok' };
    return { label: 'مجاز با شرط', detail: duties.map((d) => dutyTexts[d] ?? d).join('؛ '), tone: 'duty' };
  }
  if (verdict.verdict === 'not_allowed')
    return { label: 'برای این برند مجاز نیست', detail: reasonTexts[verdict.reason ?? ''] ?? '', tone: 'no' };
  const q = verdict.question ?? '';
  return {
    label: 'پاسخ لازم است',
    detail: `برای سنجیدن مجوز، پرسش «${questionShortNames[q] ?? q}» را بالا جواب دهید.`,
    tone: 'ask',
  };
}

const whole = (n: number) => toPersianDigits(String(Math.round(n)));

/** A download size in megabytes below a gigabyte, else in gigabytes with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < 1e9) return `${toPersianDigits(String(Math.max(1, Math.round(bytes / 1e6))))} مگابایت`;
  return `${toPersianDigits((bytes / 1e9).toFixed(1))} گیگابایت`;
}

const fullSituation = (s: Partial<Situation>): Situation => ({
  commercial: s.commercial ?? null,
  revenue_under_5m: s.revenue_under_5m ?? null,
  sanctioned: s.sanctioned ?? null,
  vendor_licences: s.vendor_licences ?? [],
});

function machineLine(m: EnginesView['machine']): string {
  if (!m.gpu) return ` — ${whole(m.ram_gb)} گیگابایت حافظهٔ رایانه، بدون کارت گرافیک مناسب`;
  const driver = m.driver != null ? `، درایور ${whole(m.driver)}` : '';
  return ` — ${m.gpu}، ${whole(m.vram_gb)} گیگابایت حافظهٔ گرافیک، ${whole(m.ram_gb)} گیگابایت حافظهٔ رایانه${driver}`;
}

function SetItem({ set }: { set: SetView }) {
  const badge = licenceVerdictBadge(set.verdict);
  const tasks = set.tasks.map((t) => taskNames[t] ?? t).join('، ');
  const short = set.fits ? '' : ` · حافظهٔ گرافیک لازم: دست‌کم ${whole(set.min_vram_gb)} گیگابایت (این رایانه کمتر دارد)`;
  const withClauses = set.licences.filter((l) => l.clauses_fa);
  return (
    <li>
      <strong>{set.title_fa}</strong>{' '}
      <span className={page.badge} data-tone={badge.tone}>
        {badge.label}
      </span>
      {set.installed && (
        <>
          {' '}
          <span className={`${page.badge} ${page.badgeOk}`} data-tone="ok">
            نصب‌شده
          </span>
        </>
      )}
      <p>{set.benefit_fa}</p>
      <p className={page.hint}>
        {tasks} · {sizeText(set.bytes)}
        {short}
      </p>
      {badge.detail && (badge.tone === 'no' ? <p role="note" className={page.error}>{badge.detail}</p> : <p className={page.hint}>{badge.detail}</p>)}
      {set.gated && <p className={page.hint}>دانلودش حساب هاگینگ‌فیس و پذیرفتن شرایط سازنده با همان حساب را می‌خواهد.</p>}
      {set.licences.length > 0 && (
        <details>
          <summary>مجوز: {set.licences.map((l) => l.name).join('، ')}</summary>
          {withClauses.map((l) => (
            <p key={l.id}>
              {l.name}: {l.clauses_fa} <Ltr>{l.url}</Ltr>
            </p>
          ))}
        </details>
      )}
    </li>
  );
}

export function ImageEnginesSection() {
  const engines = useLoad(() => callCommand('image_engines_view'), []);
  const view = engines.value ?? null;
  const setView = engines.set;
  const loadError = engines.failed ? errorText(engines.error) : '';
  const load = engines.reload;
  const [actionError, setActionError] = useState('');
  const [notice, setNotice] = useState('');

  useNativeEvent('image-engine', load);
  useAssistantChanged(load);

  const answering = useAction(
    (situation: Situation) => {
      setActionError('');
      setNotice('');
      return callCommand('licence_situation_set', { situation });
    },
    {
      done: (next) => {
        setView(next);
        setNotice('پاسخ‌ها ثبت شد و مجوز مدل‌ها دوباره سنجیده شد.');
      },
      failed: (e) => setActionError(errorText(e)),
    },
  );
  const busy = answering.busy;
  const answer = answering.run;

  const situation = view ? fullSituation(view.situation) : null;
  return (
    <section id="image-engines" className={page.box} aria-labelledby="image-engines-title">
      <h2 id="image-engines-title">ساخت و ویرایش تصویر روی همین رایانه</h2>
      {actionError && (
        <p role="alert" className={page.error}>
          {actionError}
        </p>
      )}
      {!view && (loadError ? <p role="alert">توان این رایانه برای ساخت تصویر خوانده نشد: {loadError}</p> : <p role="status">در حال سنجیدن این رایانه…</p>)}
      {view && situation && (
        <>
          <div>
            <p>
              <strong>{view.tier.title_fa}</strong>
              {machineLine(view.machine)}
            </p>
            <p>{view.tier.scenario_fa}</p>
            {view.tier.notes_fa.map((n) => (
              <p key={n} className={page.error} role="note">
                {n}
              </p>
            ))}
            {view.tier.build && (
              <p className={page.hint}>
                {`نسخهٔ مناسب ComfyUI برای این رایانه: ${view.tier.build.version} (${sizeText(view.tier.build.bytes)}). `}
                {view.tier.build.note_fa}{' '}
                می‌توانید همین پایین آن را با اجازهٔ خودتان نصب کنید یا ComfyUI که از قبل دارید را انتخاب کنید.
              </p>
            )}
          </div>
          <ImageRouteChooser />
          {<ComfyPanel view={view} />}
          <ComfyMcpBox />
          <FixMemorySyncBox />
          <fieldset>
            <legend>وضعیت کار شما برای مجوز مدل‌ها</legend>
            <p className={page.hint}>
              مجوز بعضی مدل‌های وزن‌باز شرط دارد (تجاری بودن کار، سقف درآمد، کشور محل کار). پاسخ‌ها فقط روی همین رایانه و برای همین
              برند نگه داشته می‌شود تا استودیو فقط مدل‌هایی را پیشنهاد کند و به کار ببرد که شرطشان برای شما برقرار است.
            </p>
            {questions.map((q) => (
              <fieldset key={q.key}>
                <legend>{q.text}</legend>
                {answerChoices.map((c) => (
                  <label key={String(c.value)}>
                    <input
                      type="radio"
                      name={`licence-${q.key}`}
                      checked={situation[q.key] === c.value}
                      disabled={busy}
                      onChange={() => void answer({ ...situation, [q.key]: c.value })}
                    />{' '}
                    {c.label}
                  </label>
                ))}
              </fieldset>
            ))}
            <fieldset>
              <legend>مجوز تجاری خریده‌ام از:</legend>
              {boughtLicences.map((b) => (
                <label key={b.id}>
                  <input
                    type="checkbox"
                    checked={situation.vendor_licences.includes(b.id)}
                    disabled={busy}
                    onChange={(e) =>
                      void answer({
                        ...situation,
                        vendor_licences: e.target.checked
                          ? [...situation.vendor_licences, b.id]
                          : situation.vendor_licences.filter((v) => v !== b.id),
                      })
                    }
                  />{' '}
                  {b.label}
                </label>
              ))}
            </fieldset>
            <p role="status" aria-live="polite">
              {notice}
            </p>
          </fieldset>
          {setGroups.map((g) => {
            const sets = view.sets.filter((s) => s.place === g.id);
            if (sets.length === 0) return null;
            return (
              <div key={g.id}>
                <h3 id={`image-sets-${g.id}`}>{g.title}</h3>
                <ul aria-labelledby={`image-sets-${g.id}`}>
                  {sets.map((s) => (
                    <SetItem key={s.id} set={s} />
                  ))}
                </ul>
              </div>
            );
          })}
          <p className={page.hint}>
            فهرست مدل‌ها نسخهٔ {whole(view.catalog_version)} است و با هر به‌روزرسانی استودیو تازه می‌شود.
          </p>
        </>
      )}
    </section>
  );
}
