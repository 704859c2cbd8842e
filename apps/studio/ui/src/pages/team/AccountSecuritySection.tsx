// The person's own account security in the settings' account tab: the password, the signed-in
// sessions and the second sign-in step with its recovery codes. The setup key and the recovery
// codes live only in this section while it is shown.
import { useCallback, useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';
import type { MfaSetupView as MfaSetup, MfaStateView as MfaState, SignInSession as Session } from '../../core/commands.gen';
import { errorText, namedErrorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { WhyHint } from '../../widgets/WhyHint';
import { saveJsonExport } from '../../widgets/fileDialog';
import { formatCount, formatDateTime } from '../../widgets/format';

export type { SignInSession as Session } from '../../core/commands.gen';

export const sessionKinds: Readonly<Record<string, string>> = { ui: 'ورود با رمز', mcp: 'کد اتصال دستیار', worker: 'پردازشگر' };
export const PASSWORD_MIN = 12;

/** Why "تغییر رمز" is disabled, or null when it may be pressed. */
export function passwordBlocked(current: string, next: string, repeat: string): boolean {
  return current === '' || Array.from(next).length < PASSWORD_MIN || next !== repeat || next === current;
}

export function AccountSecuritySection() {
  const alive = useAlive();
  const [sessions, setSessions] = useState<Session[]>([]);
  const [mfa, setMfa] = useState<MfaState | null>(null);
  const [setup, setSetup] = useState<MfaSetup | null>(null);
  const [codes, setCodes] = useState<string[] | null>(null);
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [mfaPassword, setMfaPassword] = useState('');
  const [mfaCode, setMfaCode] = useState('');

  const load = useCallback(async () => {
    try {
      const s = await callCommand('account_sessions');
      const m = await callCommand('account_mfa_status');
      if (!alive.current) return;
      setSessions(Array.isArray(s) ? s : []);
      setMfa(m);
      setError('');
    } catch (e) {
      if (alive.current) setError(namedErrorText('وضعیت امنیت حساب خوانده نشد', e));
    }
  }, [alive]);
  useEffect(() => {
    void load();
  }, [load]);

  const change = useAction(
    (_fallback: string, action: () => Promise<string | void>) => {
      setError('');
      setMessage('');
      return action();
    },
    {
      done: (text, fallback) => setMessage(text || fallback),
      failed: (e) => setError(errorText(e)),
    },
  );
  const busy = change.busy;
  const act = change.run;

  const shortNew = next !== '' && Array.from(next).length < PASSWORD_MIN;
  const mismatch = repeat !== '' && repeat !== next;
  const blocked = passwordBlocked(current, next, repeat);

  return (
    <section className={page.box} aria-labelledby="security-title">
      <h2 id="security-title" className={page.sectionTitle}>
        امنیت حساب
      </h2>
      {mfa === null && !error && <p role="status">در حال خواندن وضعیت حساب…</p>}
      {message && <p role="status">{message}</p>}
      {error && (
        <p className={page.error} role="alert">
          {error}
        </p>
      )}
      {mfa === null && error && <RetryButton onRetry={() => void load()} />}

      <h3 className={page.sectionTitle}>تغییر رمز</h3>
      <label className={page.field}>
        رمز فعلی
        <input type="password" autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} />
      </label>
      <label className={page.field}>
        رمز تازه (دست‌کم ۱۲ نویسه)
        <input type="password" autoComplete="new-password" aria-invalid={shortNew} value={next} onChange={(e) => setNext(e.target.value)} />
        {shortNew && <span className={page.error}>رمز تازه باید دست‌کم ۱۲ نویسه باشد.</span>}
      </label>
      <label className={page.field}>
        تکرار رمز تازه
        <input type="password" autoComplete="new-password" aria-invalid={mismatch} value={repeat} onChange={(e) => setRepeat(e.target.value)} />
        {mismatch && <span className={page.error}>تکرار رمز با رمز تازه یکی نیست.</span>}
      </label>
      <Button
        disabled={busy || blocked}
        aria-describedby="password-why"
        onClick={() =>
          void act('رمز تغییر کرد.', async () => {
            const closed = await callCommand('account_change_password', { request: { current, new: next } });
            setCurrent('');
            setNext('');
            setRepeat('');
            await load();
            return closed > 0 ? `رمز تغییر کرد و ${formatCount(closed)} نشست دیگر بسته شد.` : undefined;
          })
        }
      >
        تغییر رمز
      </Button>
      <WhyHint id="password-why" when={blocked}>
        رمز فعلی و رمز تازه (دو بار، دست‌کم ۱۲ نویسه) را بنویسید.
      </WhyHint>

      <table className={page.table}>
        <caption>دستگاه‌ها و نشست‌های وارد‌شده</caption>
        <thead>
          <tr>
            <th>نوع</th>
            <th>برنامه</th>
            <th>نشانی</th>
            <th>آخرین دیدن</th>
            <th>کار</th>
          </tr>
        </thead>
        <tbody>
          {sessions.map((s) => (
            <tr key={s.id}>
              <td>
                {sessionKinds[s.kind] ?? s.kind}
                {s.current && ' (همین نشست)'}
              </td>
              <td>{s.agent || s.client || '—'}</td>
              <td dir="ltr">{s.ip || '—'}</td>
              <td>{formatDateTime(s.last_seen ?? s.created)}</td>
              <td>
                {!s.current && (
                  <Button
                    variant="secondary"
                    disabled={busy}
                    onClick={() =>
                      void act('نشست بسته شد.', async () => setSessions(await callCommand('account_close_session', { id: s.id })))
                    }
                  >
                    بستن نشست {s.id.slice(0, 4)}
                  </Button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>

      <h3 className={page.sectionTitle}>مرحلهٔ دوم ورود</h3>
      {mfa?.enabled ? (
        <div>
          <p>مرحلهٔ دوم فعال است؛ {formatCount(mfa.recovery_left)} کد بازیابی مانده است.</p>
          <label className={page.field}>
            رمز فعلی
            <input type="password" autoComplete="current-password" value={mfaPassword} onChange={(e) => setMfaPassword(e.target.value)} />
          </label>
          <label className={page.field}>
            کد برنامه یا کد بازیابی
            <input dir="ltr" autoComplete="one-time-code" value={mfaCode} onChange={(e) => setMfaCode(e.target.value)} />
          </label>
          <Button
            variant="danger"
            disabled={busy || mfaPassword === '' || mfaCode === ''}
            onClick={() =>
              void act('مرحلهٔ دوم خاموش شد.', async () => {
                setMfa(await callCommand('account_mfa_disable', { request: { password: mfaPassword, code: mfaCode } }));
                setMfaPassword('');
                setMfaCode('');
              })
            }
          >
            خاموش کردن مرحلهٔ دوم
          </Button>
        </div>
      ) : setup ? (
        <div>
          <p>این کلید را در برنامهٔ احراز هویت (مثل Google Authenticator یا Aegis) وارد کنید، سپس کد ۶ رقمی را بنویسید.</p>
          <code dir="ltr" aria-label="کلید مرحلهٔ دوم">
            {setup.secret}
          </code>
          <label className={page.field}>
            کد ۶ رقمی
            <input dir="ltr" inputMode="numeric" autoComplete="one-time-code" value={mfaCode} onChange={(e) => setMfaCode(e.target.value)} />
          </label>
          <Button
            disabled={busy || mfaCode.trim().length < 6}
            onClick={() =>
              void act('مرحلهٔ دوم فعال شد.', async () => {
                const got = await callCommand('account_mfa_enable', { code: mfaCode });
                setCodes(Array.isArray(got) ? got : []);
                setSetup(null);
                setMfaCode('');
                await load();
              })
            }
          >
            فعال کردن
          </Button>
        </div>
      ) : (
        <div>
          <p>با فعال بودن مرحلهٔ دوم، برای ورود علاوه بر رمز، کدی از برنامهٔ احراز هویت لازم است.</p>
          <label className={page.field}>
            رمز فعلی
            <input type="password" autoComplete="current-password" value={mfaPassword} onChange={(e) => setMfaPassword(e.target.value)} />
          </label>
          <Button
            disabled={busy || mfaPassword === ''}
            aria-describedby="mfa-why"
            onClick={() =>
              void act('کلید ساخته شد؛ آن را در برنامهٔ احراز هویت وارد کنید.', async () => {
                setSetup(await callCommand('account_mfa_setup', { password: mfaPassword }));
                setMfaPassword('');
              })
            }
          >
            شروع فعال‌سازی
          </Button>
          <WhyHint id="mfa-why" when={mfaPassword === ''}>
            اول رمز فعلی را بنویسید.
          </WhyHint>
        </div>
      )}
      {codes && (
        <div role="status" className={page.box}>
          <h3 className={page.sectionTitle}>کد‌های بازیابی</h3>
          <p className={page.hint}>هر کد یک بار کار می‌کند و فقط همین یک بار نشان داده می‌شود. آن‌ها را جای امنی نگه دارید.</p>
          <ul dir="ltr">
            {codes.map((c) => (
              <li key={c}>{c}</li>
            ))}
          </ul>
          <Button variant="secondary" onClick={() => setCodes(null)}>
            کد‌ها را ذخیره کردم
          </Button>
        </div>
      )}
      <div>
        <h3 className={page.sectionTitle}>داده‌های من</h3>
        <p className={page.hint}>هر چه پلمورا دربارهٔ شما نگه می‌دارد (نقش‌ها، کامنت‌ها، مصرف، فعالیت) در یک فایل؛ رمز و کلید در آن نیست.</p>
        <Button
          variant="secondary"
          disabled={busy}
          onClick={() =>
            void act('', async () => {
              const text = await callCommand('export_my_data');
              return (await saveJsonExport('pelmora-my-data.json', text)) ? 'داده‌های شما ذخیره شد.' : 'ذخیره لغو شد.';
            })
          }
        >
          دریافت داده‌های من
        </Button>
      </div>
    </section>
  );
}
