// One brand's AI credit over a period, what was spent, the work done and refused with its
// breakdowns, and the log of single pieces of work. The numbers come from the cloud service.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { CostsReportView as CostReport, WalletBrand, WorkLogEntry as WorkItem, WorkReportView as WorkReport } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { saveFileDialog } from '../../widgets/fileDialog';
import { RetryButton } from '../../widgets/RetryButton';
import { formatCount, formatDateTime, formatFixed, formatUsd, persianDate, toLocalAmount } from '../../widgets/format';
import { useAccountLocales } from '../../widgets/hooks';
import { BarList, ChartCard, ChartLegend, DayChart, foldBreakdown, type BarRow } from './charts';

export const viaLabels: Readonly<Record<string, string>> = {
  panel: 'پنل وب',
  desktop: 'استودیوی رایانه',
  studio: 'استودیوی رایانه',
  assistant: 'دستیار',
  secretary: 'منشی',
  mcp: 'ابزار خارجی',
  token: 'کلید دسترسی',
  '-': 'نامشخص',
  '': 'نامشخص',
};
export const kindLabels: Readonly<Record<string, string>> = {
  ai_jobs: 'کار هوش مصنوعی سرور',
  research_runs: 'پژوهش',
  metric_reads: 'خواندن آمار',
  market_publications: 'انتشار در بازار',
  social_publications: 'انتشار در شبکه',
  llm_tokens: 'حجم متن مدل زبانی سرور',
  image_jobs: 'تصویر ابری',
  local_llm_calls: 'متن روی همین رایانه',
  local_images: 'تصویر روی همین رایانه',
};
const via = (v: string) => viaLabels[v] ?? v;

const shortDay = new Intl.DateTimeFormat('fa-IR', { timeZone: 'UTC', day: 'numeric', month: 'short' });
const longDay = new Intl.DateTimeFormat('fa-IR', { timeZone: 'UTC', day: 'numeric', month: 'long', year: 'numeric' });
const asDate = (d: string) => (/^\d{4}-\d{2}-\d{2}$/.test(d) ? new Date(`${d}T12:00:00Z`) : null);
export const dayLabel = (d: string) => {
  const t = asDate(d);
  return t && !Number.isNaN(t.getTime()) ? shortDay.format(t) : d;
};
export const dayLong = (d: string) => {
  const t = asDate(d);
  return t && !Number.isNaN(t.getTime()) ? longDay.format(t) : d;
};

const other = (k: number) => `${formatCount(k)} مورد دیگر`;

const NO_BRANDS: WalletBrand[] = [];

export function CostsPage() {
  const { selectedBrand } = useApp();
  const locales = useAccountLocales();
  const brands =
    useLoad(
      () =>
        callCommand('account_me').then((w) => {
          if (!Array.isArray(w?.brands)) throw new Error('no brands');
          return w.brands;
        }),
      [],
    ).value ?? NO_BRANDS;
  const [brandKey, setBrandKey] = useState('');
  const [days, setDays] = useState(30);
  const [mine, setMine] = useState(false);
  const [person, setPerson] = useState('');
  const [outcome, setOutcome] = useState('');
  const [costs, setCosts] = useState<CostReport | null>(null);
  const [work, setWork] = useState<WorkReport | null>(null);
  const [log, setLog] = useState<{ items: WorkItem[]; next: number | null }>({ items: [], next: null });
  const [error, setError] = useState('');
  const [note, setNote] = useState('');

  const key = brandKey || (selectedBrand ? `${selectedBrand.tenant_id}|${selectedBrand.id}` : '');
  const [tenant, business] = key.split('|');
  const filters = useMemo(
    () => (tenant && business ? { tenant, business, days, mine, person: mine || !person ? null : person } : null),
    [tenant, business, days, mine, person],
  );

  const workLog = (before: number | null) =>
    filters &&
    callCommand('work_log', {
      tenant: filters.tenant,
      business: filters.business,
      mine: filters.mine,
      person: filters.person,
      outcome: outcome || null,
      before,
    });
  // The report of the filters chosen last, read only while they are known; a read starting clears
  // what the page said before.
  const report = useLoad(
    () => Promise.all([callCommand('costs_report', filters!), callCommand('work_report', filters!), workLog(null)!]),
    [filters, outcome],
    {
      enabled: !!filters,
      done: ([c, w, l]) => {
        setCosts(c);
        setWork(w);
        setLog(l);
      },
      failed: (e) => setError(errorText(e)),
    },
  );
  const busy = report.loading;
  const clearSaid = useCallback(() => {
    setError('');
    setNote('');
  }, []);
  useEffect(() => {
    if (filters) clearSaid();
  }, [filters, outcome, clearSaid]);
  const load = () => {
    if (!filters) return;
    clearSaid();
    report.reload();
  };
  const moreLog = useAction((before: number | null) => workLog(before), {
    done: (p) => p && setLog((l) => ({ items: [...l.items, ...p.items], next: p.next })),
    failed: (e) => setError(errorText(e)),
  });
  const exporting = useAction(
    async (kind: 'xlsx' | 'csv', from: string, to: string) => {
      clearSaid();
      const path = await saveFileDialog({
        defaultPath: `costs-${from}-${to}.${kind}`,
        filters: [{ name: kind === 'xlsx' ? 'برگهٔ داده (Excel)' : 'فایل CSV', extensions: [kind] }],
      });
      if (!path || !filters) return false;
      await callCommand('costs_save', { ...filters, kind, path });
      return true;
    },
    {
      done: (saved) => saved && setNote('فایل آماده شد.'),
      failed: (e) => setError(errorText(e)),
    },
  );
  usePageSummary(
    'costs',
    'هزینه و کار‌ها',
    costs ? `${formatCount(costs.cards.calls)} فراخوانی؛ اعتبار برند ${formatUsd(costs.cards.balance_n)}.` : 'هزینه و کار‌های برند.',
  );

  if (!costs || !work)
    return (
      <div className={page.page} aria-busy={busy}>
        <h1 className={page.title}>هزینه و کار‌ها</h1>
        {error ? (
          <p role="alert" className={page.error}>
            {error} <RetryButton onRetry={load} />
          </p>
        ) : (
          <p>در حال خواندن گزارش…</p>
        )}
      </div>
    );

  const currency = locales.currencies.find((c) => c.code === costs.currency);
  const decimals = currency ? currency.decimals : costs.currency === 'USD' ? 2 : 0;
  const unit = costs.currency === 'USD' || !currency ? 'دلار' : currency.name_fa;
  const money = (n: number) =>
    costs.rate_u ? `${formatFixed(toLocalAmount(n, costs.rate_u, decimals) ?? 0, decimals)} ${unit}` : formatUsd(n);
  const chartValue = (n: number) => (costs.rate_u ? (toLocalAmount(n, costs.rate_u, decimals) ?? 0) : n / 1e9);
  const chartFormat = (v: number) => formatFixed(v, costs.rate_u ? decimals : 2);
  const dayList = work.by_day.map((d) => d.day);
  const balances = work.by_day.map((d) => d.balance_n);
  const known = balances.filter((b): b is number => typeof b === 'number');
  const topups = work.by_day.map((d) => d.added_n > 0);
  const scoped = costs.scope === 'brand' || costs.scope === 'person';

  const more = () => void moreLog.run(log.next);

  const exportAs = (kind: 'xlsx' | 'csv') => void exporting.run(kind, costs.from, costs.to);

  return (
    <div className={page.page} aria-busy={busy}>
      <h1 className={page.title}>هزینه و کار‌ها</h1>
      <div aria-live="polite">
        {note && <p role="status">{note}</p>}
        {error && (
          <p role="alert" className={page.error}>
            {error}
          </p>
        )}
      </div>
      <div role="group" aria-label="پالایه‌ها" className={`${page.controls} no-print`}>
        <label className={page.field}>
          برند
          <select
            value={key}
            onChange={(e) => {
              setBrandKey(e.target.value);
              setPerson('');
            }}
          >
            {brands.length === 0 ? (
              <option value={key}>{selectedBrand?.name ?? key}</option>
            ) : (
              brands.map((b) => (
                <option key={`${b.tenant_id}|${b.business_id}`} value={`${b.tenant_id}|${b.business_id}`}>
                  {b.name}
                </option>
              ))
            )}
          </select>
        </label>
        <label className={page.field}>
          بازهٔ زمانی
          <select value={days} onChange={(e) => setDays(Number(e.target.value))}>
            {[7, 30, 90].map((d) => (
              <option key={d} value={d}>
                {formatCount(d)} روز اخیر
              </option>
            ))}
          </select>
        </label>
        {scoped && (
          <label>
            <input
              type="checkbox"
              checked={mine}
              onChange={(e) => {
                setMine(e.target.checked);
                setPerson('');
              }}
            />{' '}
            فقط کار خودم
          </label>
        )}
        {scoped && !mine && costs.by_user.length > 0 && (
          <label className={page.field}>
            شخص
            <select value={person} onChange={(e) => setPerson(e.target.value)}>
              <option value="">همهٔ افراد</option>
              {costs.by_user.map((u) => (
                <option key={u.key} value={u.key}>
                  {u.label || '—'}
                </option>
              ))}
            </select>
          </label>
        )}
        <>
          <Button variant="secondary" onClick={() => exportAs('xlsx')}>
            برگهٔ داده (Excel)
          </Button>
          <Button variant="secondary" onClick={() => exportAs('csv')}>
            CSV
          </Button>
        </>
        <Button variant="secondary" onClick={() => window.print()}>
          چاپ یا ذخیره PDF
        </Button>
      </div>
      <p>
        {costs.scope === 'brand' ? 'همهٔ کار‌های این برند' : costs.scope === 'person' ? 'کار یک نفر' : 'فقط کار خودتان را می‌بینید'} ·{' '}
        {/* The range reads as one right-to-left unit, each day in the Solar Hijri calendar. */}
        <bdi dir="rtl">
          {persianDate(costs.from)} ← {persianDate(costs.to)}
        </bdi>
        {costs.rate_u && costs.currency !== 'USD'
          ? ` · نرخ ${formatFixed(costs.rate_u / 1e6, 0)} ${unit} برای هر دلار${locales.rate?.manual ? ' (تعیین‌شده به دست مدیر)' : ''}`
          : ''}
      </p>
      <section role="region" aria-label="خلاصه" className={page.row}>
        <div className={page.box}>
          <p>اعتبار هوش مصنوعی برند</p>
          <p style={{ fontSize: '1.5em' }}>{money(costs.cards.balance_n)}</p>
          <p>
            {formatUsd(costs.cards.balance_n)}
            {typeof costs.cards.runway_days === 'number'
              ? ` · با روند هفتهٔ گذشته حدود ${formatCount(Math.round(costs.cards.runway_days))} روز`
              : ''}
          </p>
        </div>
        <div className={page.box}>
          <p>هزینه در این بازه</p>
          <p style={{ fontSize: '1.5em' }}>{money(work.spent_n)}</p>
          <p>{formatUsd(work.spent_n)}</p>
        </div>
        <div className={page.box}>
          <p>از سهم پلن / از اعتبار خریده‌شده</p>
          <p>
            {money(costs.cards.spent_from_plan_n)} / {money(costs.cards.spent_from_bought_n)}
          </p>
        </div>
        <div className={page.box}>
          <p>کار انجام‌شده / رد‌شده</p>
          <p>
            {formatCount(work.done)} / {formatCount(work.refused)}
          </p>
        </div>
        <div className={page.box}>
          <p>فراخوانی مدل و حجم متن</p>
          <p>
            {formatCount(costs.cards.calls)} · {formatCount(costs.cards.tokens)}
          </p>
          {costs.cards.cache_saving_n > 0 && <p>صرفه‌جویی کش {money(costs.cards.cache_saving_n)}</p>}
        </div>
      </section>

      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(420px, 1fr))', gap: 16 }}>
        <ChartCard
          title="اعتبار برند در گذر روز"
          summary={
            known.length > 0
              ? `از ${money(known[0]!)} به ${money(known[known.length - 1]!)}؛ ${formatCount(topups.filter(Boolean).length)} روز شارژ`
              : 'موجودی روزانه هنوز ثبت نشده است'
          }
          table={{
            head: ['روز', `موجودی (${unit})`, 'موجودی (دلار)', 'شارژ'],
            rows: work.by_day.map((d) => [
              dayLong(d.day),
              d.balance_n === null ? '—' : money(d.balance_n),
              d.balance_n === null ? '—' : formatUsd(d.balance_n),
              d.added_n > 0 ? money(d.added_n) : '—',
            ]),
          }}
        >
          <ChartLegend
            entries={[
              { name: 'موجودی', slot: 1 },
              { name: 'روز شارژ', slot: 2, dot: true },
            ]}
          />
          <DayChart
            kind="line"
            days={dayList}
            dayLabel={dayLabel}
            longLabel={dayLong}
            series={[{ name: 'موجودی', slot: 1, values: balances.map((b) => (b === null ? null : chartValue(b))) }]}
            marks={topups}
            markName="روز شارژ"
            format={chartFormat}
            unit={unit}
            label="نمودار اعتبار برند در هر روز"
          />
        </ChartCard>
        <ChartCard
          title="هزینه در هر روز"
          summary={`جمع ${money(work.spent_n)} در ${formatCount(dayList.length)} روز`}
          table={{
            head: ['روز', `هزینه (${unit})`, 'هزینه (دلار)', 'فراخوانی', 'حجم متن'],
            rows: work.by_day.map((d, i) => [
              dayLong(d.day),
              money(d.spent_n),
              formatUsd(d.spent_n),
              formatCount(costs.by_day[i]?.calls ?? 0),
              formatCount(costs.by_day[i]?.tokens ?? 0),
            ]),
          }}
        >
          <DayChart
            kind="columns"
            days={dayList}
            dayLabel={dayLabel}
            longLabel={dayLong}
            series={[{ name: 'هزینه', slot: 1, values: work.by_day.map((d) => chartValue(d.spent_n)) }]}
            format={chartFormat}
            unit={unit}
            label="نمودار هزینهٔ هر روز"
          />
        </ChartCard>
        <ChartCard
          title="کار‌های هر روز"
          summary={`${formatCount(work.done)} کار انجام شد و ${formatCount(work.refused)} کار رد شد`}
          table={{
            head: ['روز', 'انجام‌شده', 'رد‌شده'],
            rows: work.by_day.map((d) => [dayLong(d.day), formatCount(d.done), formatCount(d.refused)]),
          }}
        >
          <ChartLegend
            entries={[
              { name: 'انجام‌شده', slot: 1 },
              { name: 'رد‌شده', slot: 2 },
            ]}
          />
          <DayChart
            kind="stacked"
            days={dayList}
            dayLabel={dayLabel}
            longLabel={dayLong}
            series={[
              { name: 'انجام‌شده', slot: 1, values: work.by_day.map((d) => d.done) },
              { name: 'رد‌شده', slot: 2, values: work.by_day.map((d) => d.refused) },
            ]}
            format={(v) => formatCount(v)}
            unit="کار"
            label="نمودار کار‌های انجام‌شده و رد‌شدهٔ هر روز"
          />
        </ChartCard>
        <ChartCard
          title="هزینه به تفکیک مدل"
          summary={
            costs.by_model.length > 0 ? `بیشترین: ${foldBreakdown(costs.by_model.map(modelRow), other)[0]!.label}. فقط مدل‌های پلمورا را می‌شمارد` : 'هنوز هزینه‌ای نیست'
          }
        >
          <BarList rows={foldBreakdown(costs.by_model.map(modelRow), other)} format={(v) => money(v)} />
        </ChartCard>
        {scoped && (
          <ChartCard title="هزینه به تفکیک شخص" summary="هر کار از حساب برند کم می‌شود، نه از جیب شخص؛ این فقط نشان می‌دهد کار چه کسی بوده">
            <BarList rows={foldBreakdown(costs.by_user.map((u) => ({ label: u.label || '—', value: u.cost_n })), other)} format={(v) => money(v)} />
          </ChartCard>
        )}
        <ChartCard title="کار‌ها به تفکیک راه" summary="شخص، دستیار، منشی یا ابزار بیرونی">
          <BarList rows={foldBreakdown(work.by_via.map(([v, n]) => ({ label: via(v), value: n })), other)} format={formatCount} />
        </ChartCard>
        <ChartCard title="کار‌ها به تفکیک نوع" summary="کار انجام‌شده">
          <BarList
            rows={foldBreakdown(work.by_kind.map(([k, label, n]) => ({ label: kindLabels[k] ?? (label || k), value: n })), other)}
            format={formatCount}
          />
        </ChartCard>
        <ChartCard
          title="کار‌های رد‌شده و دلیلشان"
          summary={work.refused === 0 ? 'کاری رد نشده است' : `${formatCount(work.refused)} کار رد شد`}
        >
          <BarList
            rows={foldBreakdown(work.refused_by_reason.map((r) => ({ label: r.reason_fa || r.code, value: r.count })), other)}
            format={formatCount}
          />
        </ChartCard>
      </div>

      <section aria-labelledby="work-list">
        <h2 id="work-list" className={page.sectionTitle}>
          فهرست کار‌ها
        </h2>
        <label className={`${page.field} no-print`}>
          نتیجه
          <select value={outcome} onChange={(e) => setOutcome(e.target.value)}>
            <option value="">همه</option>
            <option value="done">انجام‌شده</option>
            <option value="refused">رد‌شده</option>
          </select>
        </label>
        <div role="region" aria-label="فهرست کار‌ها (قابل پیمایش)" tabIndex={0} style={{ overflow: 'auto' }}>
          <table className={page.table}>
            <caption>فهرست کار‌ها</caption>
            <thead>
              <tr>
                {['زمان', 'نتیجه', 'کار', 'شخص', 'از راه', 'تغییر اعتبار', 'موجودی پس از آن'].map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {log.items.length === 0 && (
                <tr>
                  <td colSpan={7}>کاری ثبت نشده است.</td>
                </tr>
              )}
              {log.items.map((w, i) => (
                <tr key={i} data-outcome={w.outcome}>
                  <td>{formatDateTime(w.at)}</td>
                  <td>{w.outcome === 'refused' ? `ردشد${w.reason_fa ? ` — ${w.reason_fa}` : ''}` : 'انجام شد'}</td>
                  <td>
                    {kindLabels[w.kind] ?? (w.kind_fa || w.kind)}
                    {w.units > 1 ? ` × ${formatCount(w.units)}` : ''}
                    {w.model ? ` · ${w.model}` : ''}
                  </td>
                  <td>{w.username || '—'}</td>
                  <td>{via(w.via)}</td>
                  <td>
                    {typeof w.charged_n === 'number' && w.charged_n > 0
                      ? `−${money(w.charged_n)}`
                      : w.outcome === 'refused' && typeof w.needed_n === 'number'
                        ? `لازم بود ${money(w.needed_n)}`
                        : '—'}
                  </td>
                  <td>{typeof w.balance_after_n === 'number' ? money(w.balance_after_n) : '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        {log.next !== null && (
          <Button variant="secondary" className="no-print" disabled={busy} onClick={more}>
            کار‌های قدیمی‌تر
          </Button>
        )}
        <p className={page.hint}>
          کاری که اعتبار از آن کم نشده (مثل کار روی رایانهٔ خودتان) هم اینجا شمرده می‌شود. هزینهٔ کار‌های صف‌دار هوش مصنوعی پس از
          پایان کار ثبت می‌شود.
        </p>
      </section>
    </div>
  );
}

function modelRow(m: { label: string; cost_n: number }): BarRow {
  return { label: m.label || '—', value: m.cost_n };
}
