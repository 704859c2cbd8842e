// Support access and the organisation's custom roles: a support person may view the brand for 1 to
// 72 hours, and roles are built out of the permissions the person holds. Nothing shows for a person
// who may do neither.
import { useCallback, useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';
import type { CustomRolesView as RolesView, RoleRequestIn, SupportGrant as Grant } from '../../core/commands.gen';
import { errorText, namedErrorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput } from '../../widgets/LimitedText';
import { WhyHint } from '../../widgets/WhyHint';
import { formatCount, formatDateTime } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';

type RoleForm = RoleRequestIn;

export const grantStates: Readonly<Record<string, string>> = {
  live: 'فعال',
  expired: 'تمام‌شده',
  revoked: 'پس‌گرفته‌شده',
};

/** The hours typed, clamped to 1..72; anything not a number is 1. */
export function clampHours(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) && text.trim() !== '' ? Math.min(72, Math.max(1, n)) : 1;
}

export function SupportRolesSection({ onRolesChanged }: { onRolesChanged?: () => void }) {
  const { view, can } = useAccess();
  const alive = useAlive();
  const support = can('brand.members.manage');
  const orgRoles = can('org.members.manage');
  const [grants, setGrants] = useState<Grant[]>([]);
  const [roles, setRoles] = useState<RolesView>({ items: [], available: [] });
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const [username, setUsername] = useState('');
  const [hours, setHours] = useState(4);
  const [note, setNote] = useState('');
  const [form, setForm] = useState<RoleForm | null>(null);
  const brand = typeof view?.brand === 'string' ? view.brand : '';

  const load = useCallback(async () => {
    let reading = 'اجازه‌های دسترسی پشتیبان خوانده نشد';
    try {
      if (support) {
        const g = await callCommand('support_grants_list');
        if (alive.current) setGrants(Array.isArray(g) ? g : []);
      }
      reading = 'نقش‌های سفارشی سازمان خوانده نشد';
      if (orgRoles) {
        const r = await callCommand('custom_roles_list');
        if (alive.current) setRoles(r);
      }
    } catch (e) {
      if (alive.current) setError(namedErrorText(reading, e));
    }
  }, [alive, support, orgRoles]);
  useEffect(() => {
    void load();
  }, [load, brand]);

  const act = async (text: string, action: () => Promise<unknown>) => {
    setBusy(true);
    setError('');
    setMessage('');
    try {
      await action();
      if (alive.current) setMessage(text);
      await load();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  if (!support && !orgRoles) return null;
  const visible = roles.available.filter((p) => can(p.id));
  return (
    <>
      {support && (
        <section className={page.box} aria-labelledby="support-title">
          <h2 id="support-title" className={page.sectionTitle}>
            دسترسی پشتیبان
          </h2>
          <p className={page.hint}>
            برای عیب‌یابی می‌توانید به یکی از پشتیبان‌های برنامه تا ۷۲ ساعت اجازهٔ <strong>فقط دیدن</strong> این برند را بدهید. او
            نمی‌تواند چیزی را تغییر دهد، تأیید یا منتشر کند یا هزینه و سابقهٔ فعالیت را ببیند؛ هر زمان بخواهید پس می‌گیرید و هر
            استفاده در سابقهٔ فعالیت ثبت می‌شود.
          </p>
          <label className={page.field}>
            نام کاربری پشتیبان
            <LimitedInput required minLength={3} limit={100} value={username} onText={setUsername} autoComplete="off" />
          </label>
          <label className={page.field}>
            برای چند ساعت (۱ تا ۷۲)
            <input type="number" min={1} max={72} value={hours} onChange={(e) => setHours(clampHours(e.target.value))} />
          </label>
          <label className={page.field}>
            دلیل (اختیاری)
            <LimitedInput limit={200} value={note} onText={setNote} />
          </label>
          <Button
            disabled={busy || username.trim().length < 3}
            aria-describedby="grant-why"
            onClick={() =>
              void act('اجازهٔ دیدن داده شد.', async () => {
                await callCommand('support_grant_give', { request: { username: username.trim(), hours, note: note.trim() } });
                setUsername('');
                setNote('');
              })
            }
          >
            دادن اجازهٔ دیدن
          </Button>
          <WhyHint id="grant-why" when={username.trim().length < 3}>
            نام کاربری فرد را بنویسید.
          </WhyHint>
          {grants.length > 0 && (
            <table className={page.table} aria-label="اجازه‌های پشتیبان">
              <thead>
                <tr>
                  <th>پشتیبان</th>
                  <th>دلیل</th>
                  <th>تا</th>
                  <th>وضعیت</th>
                  <th>کار</th>
                </tr>
              </thead>
              <tbody>
                {grants.map((g) => (
                  <tr key={g.id}>
                    <td>{g.username}</td>
                    <td>{g.note || '—'}</td>
                    <td>{formatDateTime(g.expires)}</td>
                    <td>{grantStates[g.state] ?? g.state}</td>
                    <td>
                      {g.state === 'live' && (
                        <Button
                          variant="secondary"
                          disabled={busy}
                          onClick={() => void act('اجازه پس گرفته شد.', () => callCommand('support_grant_revoke', { id: g.id }))}
                        >
                          پس‌گرفتن اجازهٔ {g.username}
                        </Button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </section>
      )}
      {orgRoles && (
        <section className={page.box} aria-labelledby="roles-title">
          <h2 id="roles-title" className={page.sectionTitle}>
            نقش‌های سفارشی سازمان
          </h2>
          <p className={page.hint}>
            نقشی با مجوز‌های دلخواه از مجوز‌های برند بسازید و مثل هر نقش دیگری به اعضای برند بدهید. فقط مجوز‌هایی را می‌توانید بگذارید
            که خودتان دارید، و نقشی که هنوز به کسی داده شده کنار گذاشته نمی‌شود.
          </p>
          <ul aria-label="نقش‌های سفارشی">
            {roles.items.map((r) => (
              <li key={r.id}>
                {r.label} — {formatCount(r.permissions.length)} مجوز · {formatCount(r.in_use)} نفر
                <Button variant="secondary" disabled={busy} onClick={() => setForm({ id: r.id, label: r.label, permissions: [...r.permissions] })}>
                  ویرایش {r.label}
                </Button>
                <Button
                  variant="secondary"
                  disabled={busy || r.in_use > 0}
                  onClick={() =>
                    void act('نقش کنار گذاشته شد.', async () => {
                      await callCommand('custom_role_retire', { id: r.id });
                      onRolesChanged?.();
                    })
                  }
                >
                  کنار گذاشتن {r.label}
                </Button>
              </li>
            ))}
          </ul>
          {form === null ? (
            <Button variant="secondary" onClick={() => setForm({ id: '', label: '', permissions: [] })}>
              نقش سفارشی تازه
            </Button>
          ) : (
            <form aria-label="نقش سفارشی" onSubmit={(e) => e.preventDefault()}>
              <label className={page.field}>
                نام نقش
                <LimitedInput required minLength={2} limit={60} value={form.label} onText={(label) => setForm({ ...form, label })} />
              </label>
              <fieldset>
                <legend>مجوز‌های نقش</legend>
                {visible.map((p) => (
                  <label key={p.id}>
                    <input
                      type="checkbox"
                      checked={form.permissions.includes(p.id)}
                      onChange={(e) =>
                        setForm({
                          ...form,
                          permissions: e.target.checked ? [...form.permissions, p.id] : form.permissions.filter((x) => x !== p.id),
                        })
                      }
                    />{' '}
                    {p.label_fa}
                    {p.human_only && ' (فقط انسان)'}
                  </label>
                ))}
              </fieldset>
              <div className={page.controls}>
                <Button
                  disabled={busy || form.label.trim().length < 2 || form.permissions.length === 0}
                  onClick={() =>
                    void act('نقش ذخیره شد.', async () => {
                      await callCommand('custom_role_save', { request: { id: form.id, label: form.label.trim(), permissions: form.permissions } });
                      setForm(null);
                      onRolesChanged?.();
                    })
                  }
                >
                  ذخیرهٔ نقش
                </Button>
                <Button variant="secondary" onClick={() => setForm(null)}>
                  انصراف
                </Button>
              </div>
            </form>
          )}
        </section>
      )}
      {message && <p role="status">{message}</p>}
      {error && (
        <p className={page.error} role="alert">
          {error}
        </p>
      )}
    </>
  );
}
