// The brand's activity log in the settings' account tab: who did what, on what and from where,
// filtered and paged, with a check of the log's chain for people of the whole organisation.
import { useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';
import type { AuditEntry } from '../../core/commands.gen';
import { errorText, namedErrorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput } from '../../widgets/LimitedText';
import { RetryButton } from '../../widgets/RetryButton';
import { formatCount, formatDateTime } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';

export type { AuditEntry } from '../../core/commands.gen';

export const actionFilters: readonly (readonly [string, string])[] = [
  ['', 'همه'],
  ['brand.*', 'افراد و دعوت‌نامه‌ها'],
  ['auth.*', 'ورود به حساب'],
  ['access.*', 'درخواست‌های رد‌شده'],
  ['workspace.*', 'پیش‌نویس و محتوا'],
  ['user.*', 'رمز و نشست‌ها'],
];
export const resultLabels: Readonly<Record<string, string>> = { ok: 'انجام شد', denied: 'رد شد', failed: 'ناموفق' };
export const viaLabels: Readonly<Record<string, string>> = {
  desktop: 'برنامهٔ لینوکس',
  panel: 'پنل وب',
  mcp: 'دستیار بیرونی',
  assistant: 'دستیار',
  worker: 'پردازشگر',
};
export const ranges: readonly (readonly [string, number | null])[] = [
  ['امروز', 1],
  ['۷ روز گذشته', 7],
  ['۳۰ روز گذشته', 30],
  ['همه', null],
];
export const chainFaults: Readonly<Record<string, string>> = {
  chain_broken: 'رشتهٔ ثبت‌ها گسسته است',
  row_changed: 'یکی از ثبت‌ها تغییر کرده است',
  tail_removed_or_head_changed: 'ثبت‌های آخر حذف شده‌اند',
  too_long_to_verify_in_one_pass: 'فهرست برای یک بار بررسی بلند است',
  head_without_rows: 'ثبت‌ها حذف شده‌اند',
};
export const actionNames: Readonly<Record<string, string>> = {
  'brand.member_added': 'افزودن فرد به برند',
  'brand.member_changed': 'تغییر نقش فرد',
  'brand.member_removed': 'برداشتن فرد از برند',
  'brand.invitation_created': 'ساخت دعوت‌نامه',
  'brand.invitation_revoked': 'لغو دعوت‌نامه',
  'brand.invitation_accepted': 'پذیرفتن دعوت‌نامه',
  'auth.login': 'ورود',
  'auth.login_failed': 'ورود ناموفق',
  'access.denied': 'درخواست رد‌شده (بی‌مجوز)',
  'request.write': 'تغییر (بدون ثبت جدا)',
  'request.failed': 'تغییر ناموفق',
  'audit.read': 'خواندن فعالیت‌ها',
  'audit.verify': 'بررسی سلامت فعالیت‌ها',
  'workspace.draft_created': 'ساخت پیش‌نویس',
  'user.password_changed': 'تغییر رمز',
  'user.session_closed': 'بستن نشست',
  'user.mfa_enabled': 'فعال‌کردن مرحلهٔ دوم',
  'user.mfa_disabled': 'خاموش‌کردن مرحلهٔ دوم',
  'token.issued': 'ساخت کد اتصال دستیار',
};

interface Filters {
  action: string;
  result: string;
  via: string;
  q: string;
  range: number;
  allBrands: boolean;
}

export function auditQuery(f: Filters, orgWide: boolean, after: number | null, now = Date.now() / 1000) {
  const days = ranges[f.range]![1];
  return {
    action: f.action,
    actor: '',
    result: f.result,
    via: f.via,
    q: f.q.trim(),
    since: days === null ? null : Math.floor(now) - days * 86400,
    until: null,
    after,
    limit: 50,
    all_brands: f.allBrands && orgWide,
  };
}

export function chainText(v: { ok: boolean; checked: number; reason: string | null }): string {
  if (v.ok) return `زنجیرهٔ ${formatCount(v.checked)} ثبت سالم است.`;
  return `زنجیره سالم نیست: ${(v.reason && chainFaults[v.reason]) || 'نامعلوم'}.`;
}

export function ActivityLogSection() {
  const { view, can } = useAccess();
  const orgWide = !!(view?.access as { org_wide?: boolean } | undefined)?.org_wide;
  const allowed = can('audit.read_brand');
  const [filters, setFilters] = useState<Filters>({ action: '', result: '', via: '', q: '', range: 1, allBrands: false });
  const [rows, setRows] = useState<AuditEntry[]>([]);
  const [next, setNext] = useState<number | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState('');
  const [chain, setChain] = useState<{ ok: boolean; text: string } | null>(null);
  const [open, setOpen] = useState<number | null>(null);
  const brand = typeof view?.brand === 'string' ? view.brand : '';

  // A page of rows: the first (`after` null) replaces the list, a later one is added below it. The
  // filters sent are those of the form when "نمایش" was pressed.
  const listing = useAction(
    (after: number | null) => {
      setError('');
      return callCommand('activity_list', { query: auditQuery(filters, orgWide, after) });
    },
    {
      done: (p, after) => {
        setRows((old) => (after === null ? p.items : [...old, ...p.items]));
        setNext(p.next ?? null);
        setLoaded(true);
      },
      failed: (e) => setError(namedErrorText('سابقهٔ فعالیت خوانده نشد', e)),
    },
  );
  const busy = listing.busy;
  const load = listing.run;
  useEffect(() => {
    if (allowed) void load(null);
  }, [allowed, brand, orgWide, load]);

  const verifying = useAction(
    () => {
      setError('');
      return callCommand('activity_verify');
    },
    {
      done: (v) => setChain({ ok: v.ok, text: chainText(v) }),
      failed: (e) => setError(errorText(e)),
    },
  );
  if (!allowed) return null;
  const set = (change: Partial<Filters>) => setFilters((f) => ({ ...f, ...change }));
  const verify = verifying.run;

  return (
    <section className={page.box} aria-labelledby="activity-title">
      <h2 id="activity-title" className={page.sectionTitle}>
        سابقهٔ فعالیت
      </h2>
      <p className={page.hint}>
        چه کسی، چه کاری، روی چه چیزی و از کجا انجام داده است. این فهرست فقط خواندنی است، رمز و کلید‌ها در آن نمی‌آید و ثبت‌ها قابل
        ویرایش نیستند.
      </p>
      <form
        className={page.controls}
        onSubmit={(e) => {
          e.preventDefault();
          void load(null);
        }}
      >
        <FilterSelect label="نوع کار" value={filters.action} options={actionFilters} onChange={(action) => set({ action })} />
        <FilterSelect
          label="نتیجه"
          value={filters.result}
          options={Object.entries(resultLabels)}
          all
          onChange={(result) => set({ result })}
        />
        <FilterSelect label="از کجا" value={filters.via} options={Object.entries(viaLabels)} all onChange={(via) => set({ via })} />
        <label className={page.field}>
          بازه
          <select value={filters.range} onChange={(e) => set({ range: Number(e.target.value) })}>
            {ranges.map(([l], i) => (
              <option key={l} value={i}>
                {l}
              </option>
            ))}
          </select>
        </label>
        <label className={page.field}>
          جست‌وجو در کار و شناسه
          <LimitedInput limit={100} value={filters.q} onText={(q) => set({ q })} />
        </label>
        {orgWide && (
          <label>
            <input type="checkbox" checked={filters.allBrands} onChange={(e) => set({ allBrands: e.target.checked })} /> همهٔ برند‌های
            سازمان
          </label>
        )}
        <Button type="submit" disabled={busy}>
          نمایش
        </Button>
        {orgWide && (
          <Button variant="secondary" onClick={() => void verify()}>
            بررسی سلامت زنجیرهٔ ثبت‌ها
          </Button>
        )}
      </form>
      {chain && (
        <p role="status" className={chain.ok ? undefined : page.error}>
          {chain.text}
        </p>
      )}
      {error && (
        <p className={page.error} role="alert">
          {error}
        </p>
      )}
      {error && !loaded && <RetryButton onRetry={() => void load(null)} />}
      {loaded && rows.length === 0 && <p className={page.hint}>ثبتی با این فیلتر‌ها نیست.</p>}
      {rows.length > 0 && (
        <table className={page.table} aria-label="فعالیت‌ها (تازه‌ترین بالا)">
          <thead>
            <tr>
              <th>زمان</th>
              <th>چه کسی</th>
              <th>چه کاری</th>
              <th>روی چه</th>
              <th>از کجا</th>
              <th>نتیجه</th>
              <th>جزئیات</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <ActivityRow key={r.seq} row={r} open={open === r.seq} toggle={() => setOpen(open === r.seq ? null : r.seq)} />
            ))}
          </tbody>
        </table>
      )}
      {next !== null && (
        <Button variant="secondary" disabled={busy} onClick={() => void load(next)}>
          ثبت‌های قدیمی‌تر
        </Button>
      )}
    </section>
  );
}

// One filter of the log: a labelled choice among (value, label) pairs, "همه" first when `all`.
function FilterSelect(props: {
  label: string;
  value: string;
  options: readonly (readonly [string, string])[];
  all?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <label className={page.field}>
      {props.label}
      <select value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.all && <option value="">همه</option>}
        {props.options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </label>
  );
}

function ActivityRow({ row: r, open, toggle }: { row: AuditEntry; open: boolean; toggle: () => void }) {
  return (
    <>
      <tr>
        <td>{formatDateTime(r.at)}</td>
        <td>{r.username || (r.actor_kind === 'system' ? 'سامانه' : '—')}</td>
        <td>{actionNames[r.action] ?? r.action}</td>
        <td dir="ltr">{r.target_id || '—'}</td>
        <td>{viaLabels[r.via] ?? (r.via || '—')}</td>
        <td>{resultLabels[r.result] ?? r.result}</td>
        <td>
          <Button variant="secondary" onClick={toggle}>
            {open ? 'بستن' : 'دیدن'} جزئیات {formatCount(r.seq)}
          </Button>
        </td>
      </tr>
      {open && (
        <tr>
          <td colSpan={7} dir="ltr">
            <code>{r.detail}</code> · {r.ip || 'نشانی شبکه نامعلوم'} · {r.classification}
          </td>
        </tr>
      )}
    </>
  );
}
