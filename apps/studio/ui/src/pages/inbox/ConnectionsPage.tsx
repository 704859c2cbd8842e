// The brand's connected network accounts, and connecting one through the system browser: the
// native side opens the service's launch page and the page asks every 3 seconds how the attempt
// stands, for at most 10 minutes.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { SocialConnection as Account } from '../../core/commands.gen';
import { serverAddress } from '../../core/config';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput } from '../../widgets/LimitedText';
import { useAccess } from '../../widgets/hooks';
import { abilityLabels, accountStateLabels, CONNECTABLE, label, networkLabels, outcomeTexts } from './networks';

export const STATUS_POLL_MS = 3000;
export const ATTEMPT_MAX_MS = 10 * 60 * 1000;

export type { SocialConnection as Account } from '../../core/commands.gen';

export function ConnectionsPage() {
  const { selectedBrand, settings } = useApp();
  const { can } = useAccess();
  const alive = useAlive();
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const [waiting, setWaiting] = useState(false);
  const [expected, setExpected] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const manage = can('accounts.manage');

  // No list while one is read; a list that cannot be read shows as empty beside its error.
  const listRead = useLoad(() => callCommand('connections_list').then((list) => (Array.isArray(list) ? list : [])), [selectedBrand?.id], {
    failed: (e) => setError(errorText(e)),
  });
  const accounts: Account[] | null = listRead.loading ? null : listRead.failed ? [] : (listRead.value ?? null);
  const load = listRead.reload;
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const connect = async (platform: string, accountId: string | null) => {
    setError('');
    setNote('');
    try {
      const attemptId = await callCommand('connection_begin', {
        request: { platform, expected_username: platform === 'instagram' ? expected.trim() : '', account_id: accountId },
      });
      if (!alive.current) return;
      setNote('صفحهٔ اتصال در مرورگر سیستم باز شد؛ آنجا حساب را تأیید کنید و برگردید.');
      setWaiting(true);
      const started = Date.now();
      const ask = async () => {
        timer.current = null;
        try {
          const outcome = await callCommand('connection_status', { attemptId });
          if (!alive.current) return;
          if (outcome === 'pending' && Date.now() - started < ATTEMPT_MAX_MS) {
            timer.current = setTimeout(() => void ask(), STATUS_POLL_MS);
            return;
          }
          setWaiting(false);
          setNote(
            outcome === 'pending'
              ? 'هنوز پاسخی از شبکه نرسیده؛ هر وقت کار مرورگر تمام شد «تازه‌سازی» را بزنید.'
              : (outcomeTexts[outcome] ?? ''),
          );
          load();
        } catch (e) {
          if (!alive.current) return;
          setWaiting(false);
          setError(errorText(e));
        }
      };
      timer.current = setTimeout(() => void ask(), STATUS_POLL_MS);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  const opening = useAction(
    () => {
      setError('');
      return callCommand('open_panel_page', { serverUrl: serverAddress(settings), feature: 'connections' });
    },
    { failed: (e) => setError(errorText(e)) },
  );
  const openPanel = () => void opening.run();

  return (
    <div className={page.page}>
      <h1 className={page.title}>اتصال حساب‌های شبکه</h1>
      <p className={page.hint}>
        حساب‌های برند «{selectedBrand?.name ?? ''}» و وضعیت‌شان. وصل کردن حساب در مرورگر سیستم تمام می‌شود و استودیو رمز یا کد ورود
        شبکه را نمی‌بیند. شبکه‌هایی که کد ورود جدا می‌خواهند (مثل تلگرام) در پنل پلمورا وصل می‌شوند.
      </p>
      {error && (
        <p className={page.error} role="alert">
          {error}
        </p>
      )}
      {note && <p role="status">{note}</p>}
      {waiting && <p role="status">در انتظار تأیید شما در مرورگر…</p>}
      {accounts === null && <p role="status">در حال خواندن…</p>}
      {accounts !== null && accounts.length === 0 && <p className={page.hint}>هنوز حسابی وصل نیست.</p>}
      {accounts !== null && accounts.length > 0 && (
        <ul aria-label="حساب‌ها">
          {accounts.map((a) => {
            const name = a.label || label(networkLabels, a.platform);
            const abilities = (a.capabilities ?? []).map((c) => label(abilityLabels, c));
            return (
              <li key={a.id} className={page.box}>
                <strong>{name}</strong> <span className={page.badge}>{label(networkLabels, a.platform)}</span>
                <span className={page.badge}>{label(accountStateLabels, a.status)}</span>
                {!!a.broker && <span className={page.badge}>از راه واسط</span>}
                <p className={page.hint}>
                  {abilities.length > 0 ? `می‌تواند: ${abilities.join('، ')}` : 'توانایی این حساب هنوز بررسی نشده است.'}
                </p>
                {manage && (CONNECTABLE as readonly string[]).includes(a.platform) && a.status !== 'verified' && (
                  <Button variant="secondary" disabled={waiting} onClick={() => void connect(a.platform, a.id)}>
                    اتصال دوبارهٔ {name}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {manage ? (
        <section className={page.box}>
          <h2 className={page.sectionTitle}>وصل کردن حساب تازه</h2>
          <label className={page.field}>
            نام کاربری اینستاگرام که انتظار دارید (اختیاری)
            <LimitedInput value={expected} limit={100} onText={setExpected} dir="ltr" autoComplete="off" />
          </label>
          <div className={page.controls}>
            {CONNECTABLE.map((n) => (
              <Button key={n} disabled={waiting} onClick={() => void connect(n, null)}>
                وصل کردن {label(networkLabels, n)}
              </Button>
            ))}
          </div>
        </section>
      ) : (
        <p className={page.hint}>وصل کردن حساب با مدیر برند است.</p>
      )}
      <div className={page.controls}>
        <Button variant="secondary" onClick={load}>
          تازه‌سازی
        </Button>
        <Button variant="secondary" onClick={openPanel}>
          شبکه‌های ویژه، در پنل پلمورا
        </Button>
      </div>
    </div>
  );
}
