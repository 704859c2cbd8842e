// Home: what the studio is for, one proposed next step, the brand's counts, the coming occasions,
// the account box and a short how-it-works list.
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { UpcomingOccasion as Occasion } from '../../core/commands.gen';
import { isAppRoute } from '../../core/routes';
import { formatCount, persianDay, UNKNOWN } from '../../widgets/format';
import { SecretaryPanel } from '../../widgets/SecretaryPanel';
import { useSecretary } from '../../widgets/useSecretary';
import page from '../../style/page.module.css';
import { AccountStatusBox } from './AccountStatusBox';
import styles from './HomePage.module.css';

const DRAFT_STATES = new Set(['draft_saved', 'draft_ready', 'needs_review']);

// The three reads of the brand state: templates, queue and identity.
const BRAND_READS = 3;

export type { UpcomingOccasion as Occasion } from '../../core/commands.gen';

interface BrandState {
  templates: number | null;
  queued: number | null;
  drafts: number | null;
  identity: boolean | null;
  done: number;
  failed: number;
}

export interface NextStep {
  title: string;
  text: string;
  action: string;
  path: string;
}

export interface Suggestion {
  title_fa: string;
  detail_fa: string;
  route?: string;
}

export function nextStep(state: Pick<BrandState, 'identity' | 'templates'>, suggestions: readonly Suggestion[]): NextStep {
  if (state.identity === false)
    return {
      title: 'هویت برند را کامل کنید',
      text: 'لوگو و رنگ‌های برند روی همهٔ قالب‌ها و تصویر‌ها می‌نشینند.',
      action: 'رفتن به هویت برند',
      path: '/brand-identity',
    };
  if (state.templates === 0)
    return {
      title: 'قالب‌ها را به برند اضافه کنید',
      text: 'قالب‌های آماده را به برند اضافه کنید تا در ساخت گروهی و پست مستقیم انتخاب شوند. فونت‌های لازم خودکار نصب می‌شوند.',
      action: 'دیدن قالب‌ها',
      path: '/templates',
    };
  // A suggestion towards a page this studio does not have yet is passed over.
  const first = suggestions.find((s) => !s.route || isAppRoute(s.route));
  if (first) return { title: first.title_fa, text: first.detail_fa, action: 'رفتن', path: first.route || '/catalog' };
  return {
    title: 'از عکس‌های محصول محتوا بسازید',
    text: 'یک پوشهٔ عکس انتخاب کنید؛ استودیو برای هر شبکه با قالب، لوگو و متن مناسب خروجی می‌سازد و به صف ارسال می‌برد.',
    action: 'شروع ساخت گروهی',
    path: '/catalog',
  };
}

const initialState: BrandState = { templates: null, queued: null, drafts: null, identity: null, done: 0, failed: 0 };

function useBrandState(brandId: string | undefined, retry: number) {
  const [state, setState] = useState<BrandState>(initialState);
  const [occasions, setOccasions] = useState<{ items: Occasion[]; stale: boolean } | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    if (!brandId) return;
    const gen = ++generation.current;
    const current = () => gen === generation.current;
    setState(initialState);
    const finish = (patch: Partial<BrandState>, failed: boolean) => {
      if (!current()) return;
      setState((s) => ({ ...s, ...patch, done: s.done + 1, failed: s.failed + (failed ? 1 : 0) }));
    };
    callCommand('desktop_templates').then(
      (r) => finish({ templates: (r?.items ?? []).filter((i) => i?.state !== 'available').length }, false),
      () => finish({ templates: null }, true),
    );
    callCommand('get_queue', { brandId }).then(
      (r) => {
        const items = r?.items ?? [];
        const drafts = items.filter((i) => DRAFT_STATES.has(i?.send?.state ?? '')).length;
        finish({ queued: items.length - drafts, drafts }, false);
      },
      () => finish({ queued: null, drafts: null }, true),
    );
    callCommand('get_brand_identity').then(
      (r) => finish({ identity: !!r?.logo || (Array.isArray(r?.colors) && r.colors.length > 0) }, false),
      () => finish({ identity: null }, true),
    );
    callCommand('occasion_upcoming', { horizonDays: 45 }).then(
      (r) => current() && setOccasions({ items: Array.isArray(r?.items) ? r.items : [], stale: !!r?.stale }),
      () => current() && setOccasions(null),
    );
    return () => {
      // A newer read or unmounting makes every answer of this one stale.
      if (generation.current === gen) generation.current++;
    };
  }, [brandId, retry]);

  return { state, occasions };
}

function useOnboardingOffer(brandId: string | undefined) {
  const navigate = useNavigate();
  useEffect(() => {
    if (!brandId) return;
    let alive = true;
    callCommand('onboarding_view').then(
      async (v) => {
        if (!alive || !v?.offer) return;
        await callCommand('onboarding_offered').catch(() => {});
        if (alive) navigate('/welcome');
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [brandId, navigate]);
}

const count = (n: number | null) => (n === null ? '—' : formatCount(n));

export function HomePage() {
  const { selectedBrand } = useApp();
  const navigate = useNavigate();
  const [retry, setRetry] = useState(0);
  const brandId = selectedBrand?.id;
  const { state, occasions } = useBrandState(brandId, retry);
  useOnboardingOffer(brandId);

  const secretary = useSecretary();
  const { hash } = useLocation();
  const suggestions: Suggestion[] = secretary.view?.suggestions ?? [];
  const todayItems = secretary.view?.today ?? [];
  const step = nextStep(state, suggestions);
  // The next step is offered only when its page is part of the program.
  const showStep = isAppRoute(step.path);
  const loading = !!brandId && state.done < BRAND_READS;
  const shownOccasions = occasions ? occasions.items.slice(0, 3) : [];

  const parts: string[] = [];
  parts.push(`قالب‌های آماده: ${count(state.templates)}`, `در صف: ${count(state.queued)}`, `پیش‌نویس در پلمورا: ${count(state.drafts)}`);
  if (showStep) parts.push(`گام بعدی: ${step.title}`);
  if (shownOccasions.length > 0)
    parts.push(`مناسبت‌های پیش رو: ${shownOccasions.map((o) => `${o.title_fa} (${o.days_left} روز دیگر)`).join('، ')}`);
  usePageSummary('home', 'خانه', parts.join('؛ '));

  return (
    <div className={styles.page}>
      <section className={styles.welcome}>
        <h1 className={page.title}>خانه</h1>
        <p className={page.hint}>
          عکس محصول، قالب و متن برند شما اینجا، روی همین رایانه، به خروجی آمادهٔ انتشار تبدیل می‌شود. انتشار نهایی همیشه با تأیید خودتان است.
        </p>
      </section>

      {loading && (
        <p role="status" className={page.hint}>
          در حال خواندن وضعیت برند…
        </p>
      )}
      {!loading && state.failed > 0 && (
        <div role="alert" className={styles.partial}>
          بخشی از وضعیت برند خوانده نشد؛ عدد‌هایی که «—» دارند ناقص‌اند.{' '}
          <button type="button" className={page.secondary} onClick={() => setRetry((n) => n + 1)}>
            تلاش دوباره
          </button>
        </div>
      )}

      {showStep && (
        <section className={styles.next} aria-labelledby="next-step">
          <h2 id="next-step" className={page.sectionTitle}>
            گام بعدی: {step.title}
          </h2>
          <p>{step.text}</p>
          <div>
            <button type="button" className={page.primary} onClick={() => navigate(step.path)}>
              {step.action}
            </button>
          </div>
        </section>
      )}

      <section aria-label="وضعیت برند" aria-busy={loading} className={styles.metrics}>
        <div className={styles.metric}>
          <span className={styles.metricLabel}>قالب‌های برند</span>
          <strong className={styles.metricValue}>{count(state.templates)}</strong>
          <span className={page.hint}>آمادهٔ استفاده روی این رایانه</span>
        </div>
        <div className={styles.metric}>
          <span className={styles.metricLabel}>در صف ارسال</span>
          <strong className={styles.metricValue}>{count(state.queued)}</strong>
          <span className={page.hint}>منتظر فرستادن به پلمورا</span>
        </div>
        <div className={styles.metric}>
          <span className={styles.metricLabel}>پیش‌نویس در پلمورا</span>
          <strong className={styles.metricValue}>{count(state.drafts)}</strong>
          <span className={page.hint}>منتظر تأیید و انتشار شما در پنل پلمورا</span>
        </div>
      </section>

      {todayItems.length > 0 && (
        <section className={page.box} aria-labelledby="today-items">
          <h2 id="today-items" className={page.sectionTitle}>
            کار‌های امروز
          </h2>
          <ul className={styles.occasions}>
            {todayItems.map((item) => (
              <li key={item.id}>
                <strong>{item.title_fa}</strong>{' '}
                <button
                  type="button"
                  className={page.secondary}
                  aria-label={`انجام شد: ${item.title_fa}`}
                  onClick={() => secretary.act(item.id, 'done').catch(() => {})}
                >
                  انجام شد
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {occasions && shownOccasions.length > 0 && (
        <section className={page.box} aria-labelledby="occasions">
          <h2 id="occasions" className={page.sectionTitle}>
            مناسبت‌های نزدیک
          </h2>
          <ul className={styles.occasions}>
            {shownOccasions.map((o) => (
              <li key={o.id}>
                <strong>{o.title_fa}</strong> <span>{persianDay(o.date, UNKNOWN)}</span>{' '}
                <span className={page.hint}>{o.days_left === 0 ? 'امروز' : `${formatCount(o.days_left)} روز دیگر`}</span>
                {o.in_lead && (
                  <>
                    {' '}
                    <span className={`${page.badge} ${page.badgeWarn}`}>زمان آماده‌سازی رسیده</span>
                  </>
                )}
                {o.approx && <span className={page.hint}> تاریخ تقریبی است</span>}
              </li>
            ))}
          </ul>
          {occasions.stale && (
            <p className={page.hint}>فهرست مناسبت‌ها به پایان نزدیک است؛ استودیو را به‌روز کنید تا مناسبت‌های تازه بیاید.</p>
          )}
        </section>
      )}

      {selectedBrand && <AccountStatusBox compact />}

      {/* The secretary's whole list; the frame's briefing opens it through "#secretary". */}
      {selectedBrand && secretary.view && (
        <details id="secretary" className={page.box} open={hash === '#secretary' || undefined}>
          <summary>منشی: همهٔ کار‌ها و پیشنهاد‌ها</summary>
          <SecretaryPanel />
        </details>
      )}

      <details className={page.box}>
        <summary>کار از کجا شروع می‌شود؟</summary>
        <ol className="fa-steps">
          <li>
            <strong>عکس‌ها</strong> — پوشهٔ عکس محصول را انتخاب کنید.
          </li>
          <li>
            <strong>محصول‌ها</strong> — دستیار عکس‌ها را به محصول و رنگ دسته‌بندی می‌کند؛ شما اصلاح می‌کنید.
          </li>
          <li>
            <strong>طراحی</strong> — قالب، لوگو و رنگ برند روی عکس می‌نشیند؛ برای پست، استوری و کاروسل.
          </li>
          <li>
            <strong>متن</strong> — کپشن هر شبکه طبق لحن و قاعده‌های برند نوشته می‌شود.
          </li>
          <li>
            <strong>ارسال</strong> — خروجی‌ها به صف ارسال می‌روند و پس از تأیید شما در پلمورا منتشر می‌شوند.
          </li>
        </ol>
      </details>
    </div>
  );
}
