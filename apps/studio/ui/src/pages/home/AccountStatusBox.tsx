// The person's role, plan, limits and the time of the last read from the cloud, for the selected brand.
import { useCallback, useEffect, useRef } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import { useCloudAnswers, useCloudState } from '../../frame/cloudState';
import { formatCount, formatDateTime, UNKNOWN } from '../../widgets/format';
import type { AccountView } from '../../core/commands.gen';
import page from '../../style/page.module.css';

export type { AccountView } from '../../core/commands.gen';

const ROLES: Record<string, [string, string]> = {
  owner: ['مالک', 'پیش‌نویس می‌سازد، در پنل تأیید و منتشر می‌کند و می‌تواند کلید ارائه‌دهنده را با پلمورا به اشتراک بگذارد.'],
  editor: ['ویرایشگر', 'پیش‌نویس می‌سازد و می‌فرستد؛ تأیید، انتشار و اشتراک کلید با مالک برند است.'],
  viewer: ['بیننده', 'محتوا و وضعیت را می‌بیند؛ فرستادن پیش‌نویس با ویرایشگر یا مالک است.'],
};

const LIMIT_NAMES: Record<string, string> = {
  accounts: 'شبکه‌های متصل',
  storage_mb: 'فضای ذخیره (مگابایت)',
  ai_jobs_per_day: 'کار‌های هوش مصنوعی امروز',
  research_runs_per_day: 'پژوهش‌های امروز',
  metric_reads_per_day: 'خواندن آمار امروز',
  market_publications_per_day: 'انتشار در بازار‌ها امروز',
  social_publications_per_day: 'انتشار در شبکه‌ها امروز',
  knowledge_searches_per_minute: 'جست‌وجوی دانش در دقیقه',
  knowledge_searches_per_day: 'جست‌وجوی دانش امروز',
};

const QUOTA_NAMES: Record<string, string> = {
  tokens: 'حجم متن مدل',
  images: 'تصویر',
  videos: 'ویدیو',
  storage_bytes: 'فضا (بایت)',
};

const own = (table: Record<string, string>, name: string) =>
  Object.prototype.hasOwnProperty.call(table, name) ? table[name]! : name;

export function roleText(role: string): { label: string; explanation: string | null } {
  const row = Object.prototype.hasOwnProperty.call(ROLES, role) ? ROLES[role] : undefined;
  if (row) return { label: row[0], explanation: row[1] };
  return { label: role || 'نامعلوم', explanation: null };
}

/** The account's status, hidden (null) when it cannot be read; `reload(true)` asks the server afresh. */
export function useAccountStatus(): [AccountView | null, (fresh: boolean) => void, boolean] {
  const fresh = useRef(false);
  const status = useLoad(() => callCommand(fresh.current ? 'account_refresh' : 'account_status'), []);
  const again = status.reload;
  const reload = useCallback(
    (ask: boolean) => {
      fresh.current = ask;
      again();
    },
    [again],
  );
  useNativeEvent('account', () => reload(false));
  const view = status.failed ? null : (status.value ?? null);
  // A view that holds a failed read (the cloud away) is asked afresh when the frame hears the cloud
  // answer, once for each of its answers, so that the failure's sentence does not outlive it.
  const cloud = useCloudState();
  const answers = useCloudAnswers();
  const askedAt = useRef(-1);
  useEffect(() => {
    if (cloud !== 'online' || !view?.error || askedAt.current === answers) return;
    askedAt.current = answers;
    reload(true);
  }, [cloud, answers, view, reload]);
  return [view, reload, status.loading];
}

export function AccountStatusBox({ compact = false }: { compact?: boolean }) {
  const [view, reload, busy] = useAccountStatus();
  if (!view) return null;
  const role = roleText(view.role);
  const limits = Array.isArray(view.limits) ? view.limits : [];
  const rows = compact ? limits.filter((l) => l.used !== null && l.used !== undefined).slice(0, 3) : limits;
  const quotas = view.plan?.quotas ? Object.entries(view.plan.quotas) : [];
  return (
    <section className={page.box} aria-labelledby="account-status">
      <h2 id="account-status" className={page.sectionTitle}>
        اعتبار و دسترسی
      </h2>
      <p>
        نقش شما در «<bdi>{view.brand}</bdi>»: <strong>{role.label}</strong>
        {role.explanation && ` — ${role.explanation}`}
      </p>
      <p className={page.hint}>
        {/* Each sentence ends with its own full stop, the plan's name too, so two never run together. */}
        {view.plan ? (
          <>
            طرح پلمورا: <bdi>{view.plan.name}</bdi>.
          </>
        ) : (
          'برند طرح پولی فعالی در پلمورا ندارد؛ محدودیت‌های عملیاتی زیر برقرار است.'
        )}
        {view.own_keys_allowed === false && ' طرح برند استفاده از کلید خود برند را در پلمورا نمی‌پذیرد.'}
      </p>
      {view.storage_near_full && (
        <p role="alert" className={page.error}>
          فضای ذخیرهٔ پلمورا تقریباً پر است؛ ممکن است تصویر‌های تازه پذیرفته نشوند.
        </p>
      )}
      {rows.length > 0 && (
        <table className={page.table}>
          <caption>{compact ? 'مصرف امروز' : 'محدودیت‌ها و مصرف امروز (اعتبار داخلی، نه پول)'}</caption>
          <thead>
            <tr>
              <th scope="col">مورد</th>
              <th scope="col">مصرف</th>
              <th scope="col">سقف</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((l) => (
              <tr key={l.name}>
                <td>{own(LIMIT_NAMES, l.name)}</td>
                <td>{l.used === null || l.used === undefined ? UNKNOWN : formatCount(l.used)}</td>
                <td>{formatCount(l.limit)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {!compact && quotas.length > 0 && (
        <table className={page.table}>
          <caption>سهم طرح</caption>
          <thead>
            <tr>
              <th scope="col">منبع</th>
              <th scope="col">هر کار</th>
              <th scope="col">روزانه</th>
              <th scope="col">ماهانه</th>
            </tr>
          </thead>
          <tbody>
            {quotas.map(([name, q]) => (
              <tr key={name}>
                <td>{own(QUOTA_NAMES, name)}</td>
                <td>{formatCount(q?.per_task)}</td>
                <td>{formatCount(q?.per_day)}</td>
                <td>{formatCount(q?.per_month)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className={page.hint} aria-live="polite">
        {view.at !== null && view.at !== undefined ? `خوانده‌شده از پلمورا: ${formatDateTime(view.at)}` : 'هنوز از پلمورا خوانده نشده است.'}
      </p>
      {view.error && (
        <p role="alert" className={page.error}>
          {errorText({ code: view.error, params: {} })}
        </p>
      )}
      {!compact && (
        <div>
          <button type="button" className={page.secondary} disabled={busy} onClick={() => void reload(true)}>
            {busy ? 'در حال خواندن…' : 'خواندن دوباره از پلمورا'}
          </button>
        </div>
      )}
    </section>
  );
}
