// How much work the cloud service counted for the selected brand: the limits that bind the person,
// a summary grouped by a chosen dimension over the last days, all quotas of the brand and the
// organisation, and, for people with billing rights, monthly credit statements. Only counts.
import { useState, type FormEvent } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { QuotaRow, UsageQuotasView, UsageRow, UsageStatementView, UsageSummaryView } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { usageKindLabels } from '../../widgets/UsageEstimate';
import { formatCount } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';

export const quotaScopeLabels: Readonly<Record<string, string>> = { tenant: 'کل سازمان', brand: 'این برند', user: 'شما' };
export const quotaPeriodLabels: Readonly<Record<string, string>> = { day: 'روزانه', month: 'ماهانه' };
export const quotaLevelLabels: Readonly<Record<string, string>> = { ok: 'در حد مجاز', warn: 'نزدیک سقف', full: 'پر شده' };
export const usageGroupLabels: Readonly<Record<string, string>> = {
  kind: 'نوع مصرف',
  day: 'روز',
  user: 'فرد',
  model: 'مدل',
  via: 'از کجا',
  brand: 'برند',
};
export const usageViaLabels: Readonly<Record<string, string>> = {
  desktop: 'برنامهٔ لینوکس',
  panel: 'پنل وب',
  mcp: 'دستیار بیرونی',
  assistant: 'دستیار',
  worker: 'پردازشگر',
  studio: 'درگاه استودیو',
};
const ledgerKindLabels: Readonly<Record<string, string>> = {
  admin_grant: 'شارژ دستی',
  ai_reserve: 'رزرو کار هوش مصنوعی',
  ai_failure_release: 'برگشت کار ناموفق',
};

type Scope = 'mine' | 'brand' | 'organisation';

/** The group-by choices of a scope. */
export const groupsOf = (scope: Scope) =>
  scope === 'organisation' ? ['kind', 'day', 'brand', 'user', 'model', 'via'] : ['kind', 'day', 'user', 'model', 'via'];

/** The UTC calendar day `days` days before `now`, as YYYY-MM-DD. */
export const sinceDate = (days: number, now = Date.now()) => new Date(now - days * 86400_000).toISOString().slice(0, 10);

export function QuotaList({ items }: { items: readonly QuotaRow[] }) {
  return (
    <ul>
      {items.map((q, i) => (
        <li key={`${q.kind}-${q.scope}-${q.period}-${i}`}>
          {usageKindLabels[q.kind] ?? q.kind} ({quotaScopeLabels[q.scope] ?? q.scope}، {quotaPeriodLabels[q.period] ?? q.period}):{' '}
          {formatCount(q.used)} از {formatCount(q.limit_units)} — {quotaLevelLabels[q.level] ?? q.level}
          <progress max={100} value={Math.min(q.percent, 100)} />
        </li>
      ))}
    </ul>
  );
}

export function UsagePage() {
  const { selectedBrand, settings } = useApp();
  const { can } = useAccess();
  const readBrand = can('usage.read_brand');
  const billing = can('billing.read');
  const [chosen, setChosen] = useState<Scope | null>(null);
  const scope: Scope = chosen === 'organisation' && billing ? 'organisation' : chosen === 'mine' || !readBrand ? 'mine' : 'brand';
  const [by, setBy] = useState('kind');
  const [days, setDays] = useState(30);

  const group = groupsOf(scope).includes(by) ? by : 'kind';
  // Read for the scope, grouping and days chosen; a failed read shows no table and, once no read
  // runs, its sentence.
  const summaryRead = useLoad(
    () =>
      callCommand('usage_summary', {
        query: { mine: scope === 'mine', organisation: scope === 'organisation', by: group, since: sinceDate(days), until: '', kind: '', business: '' },
      }),
    [scope, group, days, selectedBrand],
    { enabled: !!selectedBrand },
  );
  const summary: UsageSummaryView | null = summaryRead.failed ? null : (summaryRead.value ?? null);
  const loading = summaryRead.loading;
  const error = summaryRead.failed && !loading ? errorText(summaryRead.error) : '';
  const read = summaryRead.reload;
  const status = useLoad<QuotaRow[]>(
    () =>
      callCommand('usage_status').then(
        (q) => (Array.isArray(q) ? q : []),
        () => [],
      ),
    [selectedBrand?.id],
  );
  const binding = status.value ?? [];
  useNativeEvent('usage-status', (e) => Array.isArray(e.payload) && status.set(e.payload));
  const quotasOn = readBrand || billing;
  const quotaRead = useLoad<UsageQuotasView | null>(() => callCommand('usage_quotas').catch(() => null), [selectedBrand?.id], {
    enabled: quotasOn,
  });
  const quotas = quotasOn ? (quotaRead.value ?? null) : null;
  const panelOpening = useAction((serverUrl: string) => callCommand('open_panel', { serverUrl }));
  const panelError = panelOpening.message;
  usePageSummary('usage', 'مصرف و هزینه', `مصرف برند «${selectedBrand?.name ?? ''}».`);

  const rowName = (r: UsageRow) =>
    group === 'kind'
      ? (usageKindLabels[r.key] ?? (r.name || r.key || '—'))
      : group === 'via'
        ? (usageViaLabels[r.key] ?? (r.key || '—'))
        : r.name || r.key || '—';

  return (
    <div className={page.page}>
      <h1 className={page.title}>مصرف و هزینه</h1>
      <p className={page.hint}>
        شمارِ کار‌هایی که برای برند «{selectedBrand?.name}» انجام شده. فقط شمار است: متن، عکس و کلید در آن نیست. تعیین سقف و شارژ
        اعتبار کار مدیر مالی است و در پنل پلمورا انجام می‌شود.
      </p>
      {binding.length > 0 && (
        <section aria-label="سقف‌هایی که شما را می‌گیرد">
          <h2 className={page.sectionTitle}>سقف‌هایی که شما را می‌گیرد</h2>
          <QuotaList items={binding} />
        </section>
      )}
      <form
        className={page.controls}
        onSubmit={(e: FormEvent) => {
          e.preventDefault();
          read();
        }}
      >
        <label className={page.field}>
          دیدنِ مصرفِ
          <select value={scope} onChange={(e) => setChosen(e.target.value as Scope)}>
            <option value="mine">خودم</option>
            {readBrand && <option value="brand">کل برند</option>}
            {billing && <option value="organisation">کل سازمان</option>}
          </select>
        </label>
        <label className={page.field}>
          بر پایهٔ
          <select value={group} onChange={(e) => setBy(e.target.value)}>
            {groupsOf(scope).map((g) => (
              <option key={g} value={g}>
                {usageGroupLabels[g]}
              </option>
            ))}
          </select>
        </label>
        <label className={page.field}>
          بازه
          <select value={days} onChange={(e) => setDays(Number(e.target.value))}>
            <option value={7}>۷ روز گذشته</option>
            <option value={30}>۳۰ روز گذشته</option>
            <option value={90}>۹۰ روز گذشته</option>
          </select>
        </label>
      </form>
      {error && (
        <p role="alert" className={page.error}>
          {error} <RetryButton onRetry={read} />
        </p>
      )}
      <table className={page.table}>
        <caption>
          مصرف بر پایهٔ {usageGroupLabels[group]} — جمع {formatCount(summary?.total ?? 0)}
        </caption>
        <thead>
          <tr>
            <th>{usageGroupLabels[group]}</th>
            <th>مقدار</th>
            <th>دفعات</th>
          </tr>
        </thead>
        <tbody>
          {loading && !summary && (
            <tr>
              <td colSpan={3}>در حال خواندن…</td>
            </tr>
          )}
          {summary && summary.items.length === 0 && (
            <tr>
              <td colSpan={3}>در این بازه مصرفی ثبت نشده است.</td>
            </tr>
          )}
          {(summary?.items ?? []).map((r, i) => (
            <tr key={`${r.key}-${i}`}>
              <td>{rowName(r)}</td>
              <td>{formatCount(r.units)}</td>
              <td>{formatCount(r.events)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {quotas && quotas.items.length > 0 && (
        <section aria-label="همهٔ سقف‌های این برند و سازمان">
          <h2 className={page.sectionTitle}>همهٔ سقف‌های این برند و سازمان</h2>
          <QuotaList items={quotas.items} />
          <p className={page.hint}>
            {quotas.can_edit ? 'برای تغییر سقف‌ها از «پنل پلمورا» استفاده کنید.' : 'تغییر سقف‌ها فقط با مدیر مالی سازمان است.'}
          </p>
          {quotas.can_edit && settings?.server_url && (
            <Button
              variant="secondary"
              onClick={() => void panelOpening.run(settings.server_url)}
            >
              باز کردن پنل پلمورا
            </Button>
          )}
          {panelError && (
            <p role="alert" className={page.error}>
              {panelError}
            </p>
          )}
        </section>
      )}
      {billing && <Statements />}
    </div>
  );
}

function Statements() {
  const [month, setMonth] = useState(() => new Date().toISOString().slice(0, 7));
  const [statement, setStatement] = useState<UsageStatementView | null>(null);
  const madeRead = useLoad(() => callCommand('usage_statements').then((l) => (Array.isArray(l) ? l.map((s) => s.period) : [])), []);
  const made = madeRead.failed ? [] : (madeRead.value ?? []);
  const list = madeRead.reload;
  const maker = useAction(() => callCommand('usage_statement_make', { period: month }), {
    done: (s) => {
      setStatement(s);
      list();
    },
  });
  const { busy: loading, message: error } = maker;
  const make = () => void maker.run();
  return (
    <section aria-label="صورت‌حساب ماهانه">
      <h2 className={page.sectionTitle}>صورت‌حساب ماهانه</h2>
      <p className={page.hint}>اعتبار شروع و پایان ماه از دفتر یگانهٔ اعتبار، و مصرفی که پشت آن بوده.</p>
      <label className={page.field}>
        ماه (میلادی)
        <input type="month" value={month} onChange={(e) => setMonth(e.target.value)} />
      </label>
      <Button disabled={loading || !month} onClick={make}>
        ساخت صورت‌حساب ماه
      </Button>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {made.length > 0 && <p>ماه‌های ساخته‌شده: {made.join('، ')}</p>}
      {statement && (
        <>
          <table className={page.table}>
            <caption>اعتبار ماه {statement.period}</caption>
            <tbody>
              <tr>
                <td>اعتبار اول ماه</td>
                <td dir="ltr">{formatCount(statement.opening)}</td>
              </tr>
              {statement.by_kind.map((k) => (
                <tr key={k.kind}>
                  <td>
                    {ledgerKindLabels[k.kind] ?? k.kind} ({formatCount(k.entries)} ثبت)
                  </td>
                  <td dir="ltr">{formatCount(k.net)}</td>
                </tr>
              ))}
              <tr>
                <td>اعتبار آخر ماه</td>
                <td dir="ltr">{formatCount(statement.closing)}</td>
              </tr>
            </tbody>
          </table>
          <table className={page.table}>
            <caption>مصرف ماه {statement.period} بر پایهٔ برند</caption>
            <tbody>
              {statement.use_by_brand.map((b) => (
                <tr key={b.key}>
                  <td>{b.name || 'سطح سازمان'}</td>
                  <td>{formatCount(b.units)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </section>
  );
}
