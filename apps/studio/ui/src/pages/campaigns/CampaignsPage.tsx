// Campaigns: a range of days, the kinds of output and the products become a plan that puts each
// output on a day and a time of the brand book; one approval makes them all as a production job
// whose posts wait in the send queue at their times.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { BackdropPlanIn, CampaignInputIn, CampaignPlan, PlannedOutput, UpcomingOccasion } from '../../core/commands.gen';
import { errorText, normalizeError } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { BeforeStartCheck } from '../../widgets/BeforeStartCheck';
import { Button } from '../../widgets/Button';
import { DateField } from '../../widgets/DateField';
import { RetryButton } from '../../widgets/RetryButton';
import { kindsForScenario, type Scenario, type ScenarioChoice } from '../../widgets/scenario';
import { ScenarioPicker } from '../../widgets/ScenarioPicker';
import { UsageEstimate } from '../../widgets/UsageEstimate';
import { formatCount, persianDateText, persianDay, toPersianDigits } from '../../widgets/format';
import { GpuQueueLine } from '../../widgets/gpu/GpuQueueLine';
import { SaveAsRecipe } from '../../widgets/production/SaveAsRecipe';
import { failureWhereText, photolessLine, resultKindLabel, resultNoteText, type MakeFailure } from '../catalog/making';
import { NextStepBar } from '../queue/NextStepBar';

/** The form as the page keeps it: every member of the command's input filled in. */
export type CampaignInput = Required<Omit<CampaignInputIn, 'backdrop'>> & { backdrop: Required<BackdropPlanIn> | null };
export type { CampaignPlan };
/** An output the job could not make, with the reason it gives, where it stopped and its notes. */
interface Failure {
  product_id: string;
  kind: string;
  error: unknown;
  failure?: unknown;
  notes: string[];
}
export interface Progress {
  job_id: string;
  state: string;
  done: number;
  total: number;
  text_calls: number;
  /** Outputs made so far, and of them those in the send queue. */
  made: number;
  queued: number;
  failures: Failure[];
}

/** A product of the catalogue as the page reads it. */
export interface CatalogueEntry {
  id: string;
  name: string;
  price?: string;
  photos?: readonly unknown[];
}

/**
 * Why the plan was refused. A range whose end comes before its start is said as such; the standing
 * text of the refusal names four fields at once.
 */
export function planRefusalText(
  e: unknown,
  input: Pick<CampaignInput, 'from' | 'to'> & Partial<Pick<CampaignInput, 'product_ids'>>,
  catalogue?: readonly CatalogueEntry[] | null,
): string {
  const code = normalizeError(e).code;
  if (code === 'campaign.invalid' && input.from !== '' && input.to !== '' && input.to < input.from)
    return '«تا روز» پیش از «از روز» است؛ روز پایان را همان روز شروع یا بعد از آن بگذارید.';
  // The studio chose and found nothing: the person chose nothing, so the refusal's own text (which
  // asks them to choose at least one) is not what happened.
  if (code === 'campaign.no_products' && input.product_ids === null) return catalogue?.length === 0 ? NO_CATALOGUE : NONE_PICKED;
  // The person chose products, none of which has a photo: they are named, as the plan names them.
  if (code === 'campaign.no_products' && input.product_ids && input.product_ids.length > 0 && catalogue) {
    const chosen = input.product_ids.map((id) => catalogue.find((p) => p.id === id));
    if (chosen.every((p) => p && p.photos?.length === 0)) return photolessLine(chosen.map((p) => p!.name));
  }
  return errorText(e);
}

export const NO_CATALOGUE =
  'هنوز محصولی در کاتالوگ این برند نیست؛ اول در «ساخت گروهی» عکس‌های محصول را به محصول دسته‌بندی کنید تا استودیو از آن‌ها بردارد.';
export const NONE_PICKED =
  'استودیو محصولی برای این کمپین برنداشت: محصولی که موجود باشد، عکس داشته باشد و یادداشت نداشته باشد در کاتالوگ نیست. با «خودم انتخاب می‌کنم» محصول‌ها را خودتان انتخاب کنید.';

/**
 * The lines of an output the campaign could not make, beside its reason: where it stopped and with
 * which template, and the templates it passed over. The page has no choice of templates, so the
 * catalogue's advice to choose one is not given here.
 */
export function failureDetails(f: Failure): string[] {
  const lines: string[] = [];
  const where = failureWhereText(f.failure as MakeFailure | undefined);
  if (where) lines.push(where);
  for (const note of f.notes) {
    const text = resultNoteText(note);
    if (text) lines.push(text);
  }
  return lines;
}

/**
 * What follows "{done} از {total}" on the progress line. A finished job with failed outputs says
 * how many were made and queued and how many were not, instead of calling every output queued.
 */
export function progressTail(p: Progress): string {
  const failed = p.failures.length;
  let s: string;
  if (p.state === 'done' && failed > 0) {
    const made = formatCount(p.made);
    s =
      p.made === p.queued
        ? ` — تمام شد؛ ${made} خروجی ساخته و در صف ارسال گذاشته شد`
        : ` — تمام شد؛ ${made} خروجی ساخته شد و ${formatCount(p.queued)} خروجی در صف ارسال است`;
  } else if (p.state === 'done') s = ' — تمام شد؛ خروجی‌ها در صف ارسال‌اند';
  else if (p.state === 'canceled') s = ' — متوقف شد';
  else s = ' — در حال ساخت';
  if (p.text_calls > 0) s += ` — ${formatCount(p.text_calls)} درخواست متنی`;
  if (failed > 0) s += ` — ${formatCount(failed)} خروجی ساخته نشد`;
  return s;
}

type ProgressResult = { state?: unknown; product_id?: unknown; kind?: unknown; error?: unknown; failure?: unknown; notes?: unknown };

/** The progress of a job report: counts of its results by state, and the failed ones. */
export function readProgress(p: Omit<Progress, 'made' | 'queued' | 'failures'> & { results?: unknown }): Progress {
  const results: ProgressResult[] = Array.isArray(p.results) ? p.results.filter((r): r is ProgressResult => !!r && typeof r === 'object') : [];
  const failures = results
    .filter((r) => r.state === 'failed')
    .map((r) => ({
      product_id: typeof r.product_id === 'string' ? r.product_id : '',
      kind: typeof r.kind === 'string' ? r.kind : '',
      error: r.error,
      failure: r.failure,
      notes: Array.isArray(r.notes) ? r.notes.filter((n): n is string => typeof n === 'string') : [],
    }));
  return {
    job_id: p.job_id,
    state: p.state,
    done: p.done,
    total: p.total,
    text_calls: p.text_calls ?? 0,
    made: results.filter((r) => r.state === 'queued' || r.state === 'made').length,
    queued: results.filter((r) => r.state === 'queued').length,
    failures,
  };
}
type Occasion = UpcomingOccasion;

export const kindLabels: Readonly<Record<string, string>> = { post: 'پست', story: 'استوری', carousel: 'کاروسل' };
const KINDS = ['post', 'story', 'carousel'];
// The lists before their first answer: one array, so effects that follow them do not run again.
const NONE_YET: never[] = [];

export const warningTexts: Readonly<Record<string, string>> = {
  unplaced:
    'بعضی خروجی‌ها در این روز‌ها و ساعت‌ها جا نمی‌شوند؛ بازه را بلند‌تر کنید، شکل‌ها یا محصول‌ها را کمتر کنید، یا سقف روزانه را در «دفتر برند ← مخاطب و زمان‌بندی» بالا ببرید.',
  price_hidden: 'در دفتر برند نوشته‌اید قیمت نشان داده نشود؛ قیمت در متن‌ها نمی‌آید.',
  no_backdrop_style: 'برای پس‌زمینهٔ ساخته‌شده، دفتر برند باید دست‌کم یک سبک پس‌زمینه با توضیح صحنه داشته باشد.',
};

export const PLAN_DELAY_MS = 250;

const pad = (n: number) => String(n).padStart(2, '0');
/** The local date `days` after today as year-month-day. */
export function localDay(days: number, now = new Date()): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
// The local date of a year-month-day text at that hour.
function localDate(day: string, hour = 0, days = 0): Date {
  const [y = 1970, m = 1, d = 1] = day.split('-').map(Number);
  return new Date(y, m - 1, d + days, hour);
}
/** A year-month-day text moved by `days`. */
export function shiftDay(day: string, days: number): string {
  const moved = localDate(day, 0, days);
  return `${moved.getFullYear()}-${pad(moved.getMonth() + 1)}-${pad(moved.getDate())}`;
}
const noon = (day: string) => localDate(day, 12);
const occasionFormat = new Intl.DateTimeFormat('fa-IR-u-ca-persian', { day: 'numeric', month: 'long' });
export const occasionDay = (day: string) => persianDateText(occasionFormat, noon(day));

/** "چند محصول": 1 to 30, an unreadable number 1. */
export function clampLimit(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? Math.min(30, Math.max(1, n)) : 1;
}

/** The occasion's campaign: from its lead days before (not before tomorrow) to its date. */
export function occasionInput(input: CampaignInput, o: Occasion, tomorrow: string): CampaignInput {
  const start = shiftDay(o.date, -o.lead_days);
  return { ...input, title: `کمپین ${o.title_fa}`, from: start < tomorrow ? tomorrow : start, to: o.date, notes: `مناسبت: ${o.title_fa}` };
}

/** The outputs grouped by date in the plan's order. */
export function timeline(outputs: readonly PlannedOutput[]): [string, PlannedOutput[]][] {
  const days: [string, PlannedOutput[]][] = [];
  for (const o of outputs) {
    const found = days.find(([d]) => d === o.date);
    if (found) found[1].push(o);
    else days.push([o.date, [o]]);
  }
  return days;
}

const duration = (seconds: number) =>
  seconds < 60 ? `${formatCount(seconds)} ثانیه` : `${formatCount(Math.round(seconds / 60))} دقیقه`;

function planSummary(plan: CampaignPlan | null): string {
  if (!plan) return 'برنامهٔ کمپین ساخته نشده است';
  let s = `برنامهٔ «${plan.title}»: ${formatCount(plan.outputs.length)} خروجی روی ${formatCount(plan.days)} روز برای ${formatCount(plan.products.length)} محصول؛ ${plan.ready ? 'آمادهٔ تأیید' : 'هنوز آماده نیست'}`;
  if (plan.questions.length > 0) s += `؛ ${formatCount(plan.questions.length)} پرسش بی‌پاسخ`;
  if (plan.unplaced > 0) s += `؛ ${formatCount(plan.unplaced)} خروجی جا نمی‌شود`;
  return s;
}

export function CampaignsPage() {
  const { selectedBrand } = useApp();
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const tomorrow = localDay(1);
  const [input, setInput] = useState<CampaignInput>(() => ({
    title: 'کمپین تازه',
    scenario: null,
    answers: {},
    kinds: ['post', 'story'],
    from: tomorrow,
    to: shiftDay(tomorrow, 6),
    product_ids: null,
    limit: 10,
    backdrop: null,
    notes: '',
    consent: false,
  }));
  const [limitText, setLimitText] = useState('10');
  const catalogue = useLoad<CatalogueEntry[]>(
    () =>
      callCommand('catalog_products').then(
        (list) => (Array.isArray(list) ? list : []),
        () => [],
      ),
    [selectedBrand?.id],
  ).value;
  const products = catalogue ?? NONE_YET;
  const occasions =
    useLoad<Occasion[]>(
      () =>
        callCommand('occasion_upcoming', { horizonDays: 120 }).then(
          (r) => (Array.isArray(r?.items) ? r.items : []),
          () => [],
        ),
      [selectedBrand?.id],
    ).value ?? NONE_YET;
  const [plan, setPlan] = useState<CampaignPlan | null>(null);
  // The last refusal of the plan (with the input it was for), and the error of a refused run.
  const [refusal, setRefusal] = useState<{ error: unknown; input: CampaignInput } | null>(null);
  const [runError, setRunError] = useState('');
  const [progress, setProgress] = useState<Progress | null>(null);
  const jobId = useRef<string | null>(null);
  const [busy, setBusy] = useState(false);
  const occasionApplied = useRef(false);

  usePageSummary('campaigns', 'کمپین‌ها', planSummary(plan));


  // A link for an occasion prepares the page once the occasions have arrived.
  useEffect(() => {
    const id = query.get('occasion');
    if (!id || occasionApplied.current) return;
    const o = occasions.find((x) => x.id === id);
    if (!o) return;
    occasionApplied.current = true;
    setInput((i) => occasionInput(i, o, tomorrow));
  }, [occasions, query, tomorrow]);

  const inputKey = JSON.stringify(input);
  useEffect(() => {
    let alive = true;
    const timer = setTimeout(() => {
      callCommand('campaign_plan', { input: JSON.parse(inputKey) as CampaignInput }).then(
        (p) => {
          if (!alive) return;
          setPlan(p);
          setRefusal(null);
          setRunError('');
        },
        (e) => {
          if (!alive) return;
          setPlan(null);
          setRefusal({ error: e, input: JSON.parse(inputKey) as CampaignInput });
          setRunError('');
        },
      );
    }, PLAN_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [inputKey]);

  useNativeEvent('catalog-make-progress', (e) => {
    const p = e.payload;
    if (!p || jobId.current === null || p.job_id !== jobId.current) return;
    setProgress(readProgress(p));
  });

  const change = (patch: Partial<CampaignInput>) => setInput((i) => ({ ...i, ...patch }));
  const running = progress !== null && progress.state === 'running';
  const approve = () => {
    if (!plan) return;
    setBusy(true);
    const total = plan.outputs.length;
    callCommand('campaign_run', { input }).then(
      (id) => {
        jobId.current = id;
        setProgress({ job_id: id, state: 'running', done: 0, total, text_calls: 0, made: 0, queued: 0, failures: [] });
        setBusy(false);
      },
      (e) => {
        setRunError(errorText(e));
        setBusy(false);
      },
    );
  };
  const productName = (id: string) => plan?.products.find((p) => p.id === id)?.name ?? products.find((p) => p.id === id)?.name ?? id;
  const planProducts = useMemo(
    () => (plan?.products ?? []).map((p) => ({ ...p, price: products.find((c) => c.id === p.id)?.price ?? '' })),
    [plan, products],
  );
  const chooseScenario = (choice: ScenarioChoice | null, scenario: Scenario | null) =>
    setInput((i) => ({
      ...i,
      scenario: choice?.id ?? null,
      answers: choice?.answers ?? {},
      kinds: scenario && choice?.id !== i.scenario ? kindsForScenario(i.kinds, scenario) : i.kinds,
    }));
  const toggleKind = (k: string, on: boolean) =>
    change({ kinds: on ? KINDS.filter((x) => x === k || input.kinds.includes(x)) : input.kinds.filter((x) => x !== k) });
  const toggleProduct = (id: string, on: boolean) => {
    const ids = input.product_ids ?? [];
    change({ product_ids: on ? [...ids, id] : ids.filter((x) => x !== id) });
  };
  const e = plan?.estimates;
  const error = runError || (refusal ? planRefusalText(refusal.error, refusal.input, catalogue) : '');
  // A refusal the person did not cause by an edit (no products to take) is a note, not an alert.
  const calm = !runError && refusal !== null && normalizeError(refusal.error).code === 'campaign.no_products';
  const emptyCatalogue = error === NO_CATALOGUE;

  return (
    <div className={page.page}>
      <h1 className={page.title}>کمپین‌ها</h1>
      <p className={page.hint}>
        بازهٔ روز‌ها و شکل‌ها را بدهید؛ استودیو محصول‌هایی را که مدتی پست نشده‌اند برمی‌دارد و طبق ساعت‌های انتشار دفتر برند در روز‌ها
        می‌گذارد. با یک تأیید همه ساخته و در زمان خودشان به صف می‌روند؛ ارسال به پلمورا همچنان با خودتان است.
      </p>
      <NextStepBar page="campaigns" />
      {error && (
        <div>
          <p role={calm ? 'status' : 'alert'} className={calm ? page.hint : page.error}>
            {error}
          </p>
          {emptyCatalogue ? <Link to="/catalog">رفتن به ساخت گروهی</Link> : !plan && <RetryButton />}
        </div>
      )}

      <section className={page.box} aria-label="چه می‌خواهید؟">
        <h2 className={page.sectionTitle}>چه می‌خواهید؟</h2>
        <label className={page.field}>
          نام کمپین
          <input maxLength={80} value={input.title} onChange={(ev) => change({ title: ev.target.value })} />
        </label>
        {occasions.length > 0 && (
          <label className={page.field}>
            برای یک مناسبت (اختیاری)
            <select
              value=""
              onChange={(ev) => {
                const o = occasions.find((x) => x.id === ev.target.value);
                if (o) setInput((i) => occasionInput(i, o, tomorrow));
              }}
            >
              <option value="">بدون مناسبت</option>
              {occasions.map((o) => (
                <option key={o.id} value={o.id}>
                  {`${o.title_fa} — ${occasionDay(o.date)}`}
                </option>
              ))}
            </select>
          </label>
        )}
        <DateField className={page.field} label="از روز" required min={tomorrow} value={input.from} onChange={(day) => change({ from: day })} />
        <DateField className={page.field} label="تا روز" required value={input.to} onChange={(day) => change({ to: day })} />
        <fieldset className={page.field}>
          <legend>چه چیز‌هایی ساخته شود؟</legend>
          {KINDS.map((k) => (
            <label key={k}>
              <input type="checkbox" checked={input.kinds.includes(k)} onChange={(ev) => toggleKind(k, ev.target.checked)} />
              {kindLabels[k]}
            </label>
          ))}
        </fieldset>
        <fieldset className={page.field}>
          <legend>کدام محصول‌ها؟</legend>
          <label>
            <input
              type="radio"
              name="campaign-products"
              checked={input.product_ids === null}
              onChange={() => change({ product_ids: null, limit: clampLimit(limitText) })}
            />
            خود استودیو بردارد: محصول‌هایی که مدتی پست نشده‌اند (ناموجود، بی‌عکس و یادداشت‌دار نه)
          </label>
          {input.product_ids === null && (
            <label>
              چند محصول
              <input
                inputMode="numeric"
                value={limitText}
                onChange={(ev) => setLimitText(ev.target.value)}
                onBlur={() => {
                  const n = clampLimit(limitText);
                  setLimitText(String(n));
                  change({ limit: n });
                }}
              />
            </label>
          )}
          <label>
            <input
              type="radio"
              name="campaign-products"
              checked={input.product_ids !== null}
              onChange={() => change({ product_ids: [], limit: null })}
            />
            خودم انتخاب می‌کنم
          </label>
          {input.product_ids !== null &&
            products.map((p) => (
              <label key={p.id}>
                <input
                  type="checkbox"
                  aria-label={`انتخاب ${p.name}`}
                  checked={input.product_ids?.includes(p.id) ?? false}
                  onChange={(ev) => toggleProduct(p.id, ev.target.checked)}
                />
                {p.name}
              </label>
            ))}
        </fieldset>
        <ScenarioPicker
          products={planProducts}
          value={input.scenario ? { id: input.scenario, answers: input.answers } : null}
          onChange={chooseScenario}
          noSets
        />
        <label>
          <input
            type="checkbox"
            checked={input.backdrop !== null}
            onChange={(ev) => change({ backdrop: ev.target.checked ? { style_id: null, per_product: false } : null })}
          />
          پس‌زمینهٔ عکس‌ها را با هوش مصنوعی و در سبک برند بساز (روی همین رایانه)
        </label>
        <label className={page.field}>
          توضیح برای متن‌ها (اختیاری)
          <textarea maxLength={2000} value={input.notes} onChange={(ev) => change({ notes: ev.target.value })} />
        </label>
        <label>
          <input type="checkbox" checked={input.consent} onChange={(ev) => change({ consent: ev.target.checked })} />
          اجازه می‌دهم عکس‌های این کمپین برای جدا کردن پس‌زمینه به سرویس ابری تصویر فرستاده شوند (بدون آن، عکس همان‌طور که هست
          می‌ماند)
        </label>
      </section>

      <section className={page.box} aria-label="برنامه">
        <h2 className={page.sectionTitle}>برنامه</h2>
        {!plan && !error && <p role="status">در حال ساخت برنامه…</p>}
        {plan && e && (
          <>
            <p role="status">
              {`${formatCount(plan.outputs.length)} خروجی برای ${formatCount(plan.products.length)} محصول روی ${formatCount(plan.days)} روز؛ `}
              {`${formatCount(e.text_calls)} درخواست متنی به مدل زبانی (یکی برای هر محصول)`}
              {e.backdrops > 0 && `؛ ${formatCount(e.backdrops)} پس‌زمینه روی این رایانه`}
              {e.backdrops > 0 && e.backdrop_seconds != null && ` (حدود ${duration(e.backdrop_seconds)})`}.
            </p>
            <UsageEstimate
              wanted={[
                { kind: 'local_llm_calls', units: e.text_calls },
                { kind: 'local_images', units: e.backdrops },
              ]}
              none="این برنامه مصرفی که سقف داشته باشد ندارد."
            />
            <BeforeStartCheck
              kind={e.backdrops > 0 ? 'local_images' : 'local_llm_calls'}
              units={Math.max(e.backdrops, e.text_calls, 1)}
            />
            {plan.without_photo.length > 0 && (
              <p role="status" className={page.badgeWarn}>
                {photolessLine(plan.without_photo.map((p) => p.name))}
              </p>
            )}
            {plan.warnings
              .filter((w) => warningTexts[w])
              .map((w) => (
                <p key={w} role="status" className={page.badgeWarn}>
                  {warningTexts[w]}
                </p>
              ))}
            {plan.questions.length > 0 && (
              <p className={page.badgeWarn}>برای ساخت هنوز چیزی کم است؛ پرسش‌های سناریو را در بخش بالا پاسخ دهید.</p>
            )}
            <section aria-label="خط زمانی کمپین">
              {timeline(plan.outputs).map(([day, outs]) => (
                <div key={day}>
                  <h3>{persianDay(day)}</h3>
                  <ul>
                    {outs.map((o, i) => (
                      <li key={`${o.kind}-${o.product_id}-${i}`}>
                        {toPersianDigits(o.time)} · {kindLabels[o.kind] ?? o.kind} · <strong>{o.product_name}</strong>
                      </li>
                    ))}
                  </ul>
                </div>
              ))}
            </section>
          </>
        )}
        <GpuQueueLine />
        {plan && (
          <SaveAsRecipe
            settings={{
              kinds: input.kinds,
              scenario: input.scenario ? { id: input.scenario, answers: input.answers } : null,
              backdrop: input.backdrop,
              schedule: true,
              notes: input.notes,
            }}
          />
        )}
        <div className={page.controls}>
          <Button disabled={!plan?.ready || running || busy} onClick={approve}>
            تأیید برنامه و ساخت
          </Button>
          {!plan?.ready && (
            <span className={page.hint}>
              {plan
                ? 'تا برنامه آماده نشود تأیید ممکن نیست.'
                : 'برنامه هنوز خوانده نشده است؛ چند لحظه صبر کنید یا مناسبت را انتخاب کنید.'}
            </span>
          )}
        </div>
        {progress && (
          <div>
            {running && <progress aria-label="پیشرفت ساخت کمپین" value={progress.done} max={progress.total || 1} />}
            <p role="status">
              {`${formatCount(progress.done)} از ${formatCount(progress.total)}`}
              {progressTail(progress)}
            </p>
            {progress.failures.length > 0 && (
              <ul aria-label="خروجی‌های ساخته‌نشده">
                {progress.failures.map((f, i) => (
                  <li key={i}>
                    <strong>{productName(f.product_id)}</strong> — {resultKindLabel(f.kind)}: <span className={page.error}>{errorText(f.error)}</span>
                    {failureDetails(f).map((line) => (
                      <p key={line} className={page.hint}>
                        {line}
                      </p>
                    ))}
                  </li>
                ))}
              </ul>
            )}
            {!running && <Button onClick={() => navigate('/queue')}>رفتن به صف ارسال</Button>}
          </div>
        )}
      </section>
    </div>
  );
}
