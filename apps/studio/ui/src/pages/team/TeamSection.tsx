// The brand's people in the settings' account tab: roles changed and people removed or added by
// those who manage members, invitation codes made (shown once) and revoked, and joining another
// brand with a code. The cloud service decides; the section shows its answers.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import type { Invitation, InviteView as Issued, TeamMembersView as MembersView } from '../../core/commands.gen';
import { errorText, namedErrorText, normalizeError } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedInput } from '../../widgets/LimitedText';
import { RetryButton } from '../../widgets/RetryButton';
import { WhyHint } from '../../widgets/WhyHint';
import { formatDate } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';
import { SupportRolesSection } from './SupportRolesSection';

export type { TeamMember as Member, TeamMembersView as MembersView } from '../../core/commands.gen';

export const roleNames: Readonly<Record<string, string>> = {
  owner: 'مالک سازمان',
  editor: 'ویراستار',
  viewer: 'بیننده',
  brand_manager: 'مدیر برند',
  approver: 'تأیید‌کننده',
  reviewer: 'بازبین',
  analyst: 'تحلیلگر',
  contributor: 'همکار',
};
export const invitationStates: Readonly<Record<string, string>> = {
  open: 'باز',
  accepted: 'پذیرفته‌شده',
  revoked: 'لغو‌شده',
  expired: 'منقضی',
};

export function roleName(role: string, assignable: readonly { id: string; label_fa: string }[]): string {
  return roleNames[role] ?? assignable.find((r) => r.id === role)?.label_fa ?? role;
}

const TOKEN_MIN = 20;

/**
 * Why a person could not be added. An unknown user name is said as such: the standing text of the
 * code speaks of a member missing from the list, which is not what happened here.
 */
export function addMemberFailure(e: unknown, username: string): string {
  return normalizeError(e).code === 'team.not_found' ? `حسابی با نام کاربری «${username}» پیدا نشد؛ نام کاربری را درست بنویسید.` : errorText(e);
}

export function TeamSection() {
  const { view, can } = useAccess();
  const alive = useAlive();
  const [members, setMembers] = useState<MembersView | null>(null);
  const [invitations, setInvitations] = useState<Invitation[]>([]);
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const [issued, setIssued] = useState<Issued | null>(null);
  const [addName, setAddName] = useState('');
  const [addRole, setAddRole] = useState('');
  const [inviteRole, setInviteRole] = useState('');
  const [inviteNote, setInviteNote] = useState('');
  const [token, setToken] = useState('');
  const manager = can('brand.members.manage');
  const brand = typeof view?.brand === 'string' ? view.brand : '';
  const roles = useRef({ add: '', invite: '' });
  roles.current = { add: addRole, invite: inviteRole };

  const load = useCallback(async () => {
    try {
      const m = await callCommand('team_members');
      if (!alive.current) return;
      setMembers(m);
      const first = m.assignable_roles[0]?.id ?? '';
      if (roles.current.add === '') setAddRole(first);
      if (roles.current.invite === '') setInviteRole(first);
      const list = m.can_manage ? await callCommand('team_invitations') : [];
      if (!alive.current) return;
      setInvitations(list);
      setError('');
    } catch (e) {
      if (alive.current) setError(namedErrorText('فهرست تیم برند خوانده نشد', e));
    }
  }, [alive]);
  useEffect(() => {
    void load();
  }, [load, brand]);

  const change = useAction(
    (_text: string, action: () => Promise<void>, _failure?: (e: unknown) => string) => {
      setError('');
      setMessage('');
      return action();
    },
    {
      done: (_, text) => setMessage(text),
      failed: (e, _text, _action, failure = errorText) => setError(failure(e)),
    },
  );
  const busy = change.busy;
  const act = change.run;

  if (!members) {
    return error ? (
      <section className={page.box} aria-labelledby="team-title">
        <h2 id="team-title" className={page.sectionTitle}>
          تیم برند
        </h2>
        <p className={page.error} role="alert">
          {error}
        </p>
        <RetryButton onRetry={() => void load()} />
      </section>
    ) : null;
  }
  const assignable = members.assignable_roles;
  const roleOptions = (current?: string) => (
    <>
      {current !== undefined && !assignable.some((r) => r.id === current) && <option value={current}>{roleName(current, assignable)}</option>}
      {assignable.map((r) => (
        <option key={r.id} value={r.id}>
          {roleName(r.id, assignable)}
        </option>
      ))}
    </>
  );

  return (
    <>
      <section className={page.box} aria-labelledby="team-title">
        <h2 id="team-title" className={page.sectionTitle}>
          تیم برند
        </h2>
        <p className={page.hint}>
          هر نفر فقط کار‌هایی را می‌بیند و انجام می‌دهد که نقشش اجازه می‌دهد؛ سرور هر درخواست را دوباره می‌سنجد. تغییر افراد و
          نقش‌ها فقط توسط خود شما در برنامه انجام می‌شود، نه دستیار.
        </p>
        {message && <p role="status">{message}</p>}
        {error && (
          <p className={page.error} role="alert">
            {error}
          </p>
        )}
        <table className={page.table} aria-label="افراد این برند">
          <thead>
            <tr>
              <th>نام کاربری</th>
              <th>نقش</th>
              <th>از کجا</th>
              <th>انقضا</th>
              {manager && <th>کار</th>}
            </tr>
          </thead>
          <tbody>
            {members.members.map((m) => {
              const here = m.source === 'brand';
              return (
                <tr key={m.user_id}>
                  <td>{m.username}</td>
                  <td>
                    {manager && here ? (
                      <select
                        aria-label={`نقش ${m.username}`}
                        value={m.role}
                        disabled={busy}
                        onChange={(e) =>
                          void act('نقش تغییر کرد.', async () =>
                            setMembers(await callCommand('team_change_member', { request: { user_id: m.user_id, role: e.target.value } })),
                          )
                        }
                      >
                        {roleOptions(m.role)}
                      </select>
                    ) : (
                      roleName(m.role, assignable)
                    )}
                  </td>
                  <td>{here ? 'همین برند' : 'کل سازمان'}</td>
                  <td>{m.expires ? `${formatDate(m.expires)}${m.expired ? ' (منقضی)' : ''}` : '—'}</td>
                  {manager && (
                    <td>
                      {here && (
                        <Button
                          variant="danger"
                          disabled={busy}
                          onClick={() =>
                            void act('فرد از برند برداشته شد.', async () =>
                              setMembers(await callCommand('team_remove_member', { userId: m.user_id })),
                            )
                          }
                        >
                          برداشتن {m.username}
                        </Button>
                      )}
                    </td>
                  )}
                </tr>
              );
            })}
          </tbody>
        </table>

        {manager && (
          <form aria-label="افزودن فردی که حساب دارد" onSubmit={(e) => e.preventDefault()}>
            <h3 className={page.sectionTitle}>افزودن فردی که حساب دارد</h3>
            <label className={page.field}>
              نام کاربری
              <LimitedInput required minLength={3} limit={100} value={addName} onText={setAddName} autoComplete="off" />
            </label>
            <label className={page.field}>
              نقش
              <select value={addRole} onChange={(e) => setAddRole(e.target.value)}>
                {roleOptions()}
              </select>
            </label>
            <Button
              disabled={busy || addName.trim().length < 3}
              aria-describedby="add-why"
              onClick={() =>
                void act(
                  'فرد به برند افزوده شد.',
                  async () => {
                    setMembers(await callCommand('team_add_member', { request: { username: addName.trim(), role: addRole } }));
                    setAddName('');
                  },
                  (e) => addMemberFailure(e, addName.trim()),
                )
              }
            >
              افزودن به برند
            </Button>
            <WhyHint id="add-why" when={addName.trim().length < 3}>
              نام کاربری فرد را بنویسید.
            </WhyHint>
          </form>
        )}

        {manager && (
          <form aria-label="دعوت‌نامه برای فرد تازه" onSubmit={(e) => e.preventDefault()}>
            <h3 className={page.sectionTitle}>دعوت‌نامه برای فرد تازه (۷ روز اعتبار)</h3>
            <label className={page.field}>
              نقش
              <select value={inviteRole} onChange={(e) => setInviteRole(e.target.value)}>
                {roleOptions()}
              </select>
            </label>
            <label className={page.field}>
              یادداشت (اختیاری)
              <LimitedInput limit={200} value={inviteNote} onText={setInviteNote} />
            </label>
            <Button
              disabled={busy}
              onClick={() =>
                void act('دعوت‌نامه ساخته شد.', async () => {
                  const made = await callCommand('team_invite', { request: { role: inviteRole, note: inviteNote.trim(), days: 7 } });
                  if (!alive.current) return;
                  setIssued(made);
                  setInviteNote('');
                  setInvitations(await callCommand('team_invitations'));
                })
              }
            >
              ساخت دعوت‌نامه
            </Button>
          </form>
        )}

        {issued && (
          <div role="status" className={page.box}>
            <h3 className={page.sectionTitle}>کد دعوت‌نامه</h3>
            <p className={page.hint}>این کد فقط همین یک بار نشان داده می‌شود. آن را برای فرد دعوت‌شده بفرستید.</p>
            <code dir="ltr" aria-label="کد دعوت‌نامه">
              {issued.token}
            </code>
            <div className={page.controls}>
              <Button variant="secondary" onClick={() => void navigator.clipboard?.writeText(issued.token).catch(() => {})}>
                رونوشت کد
              </Button>
              <Button variant="secondary" onClick={() => setIssued(null)}>
                کد را ذخیره کردم
              </Button>
            </div>
          </div>
        )}

        {manager && invitations.length > 0 && (
          <table className={page.table} aria-label="دعوت‌نامه‌ها">
            <thead>
              <tr>
                <th>نقش</th>
                <th>یادداشت</th>
                <th>وضعیت</th>
                <th>اعتبار تا</th>
                <th>کار</th>
              </tr>
            </thead>
            <tbody>
              {invitations.map((i) => (
                <tr key={i.id}>
                  <td>{roleName(i.role, assignable)}</td>
                  <td>{i.note || '—'}</td>
                  <td>{invitationStates[i.state] ?? i.state}</td>
                  <td>{formatDate(i.expires)}</td>
                  <td>
                    {i.state === 'open' && (
                      <Button
                        variant="secondary"
                        disabled={busy}
                        onClick={() =>
                          void act('دعوت‌نامه لغو شد.', async () => setInvitations(await callCommand('team_revoke_invitation', { id: i.id })))
                        }
                      >
                        لغو دعوت‌نامهٔ {roleName(i.role, assignable)}
                      </Button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}

        <form aria-label="پیوستن با دعوت‌نامه" onSubmit={(e) => e.preventDefault()}>
          <h3 className={page.sectionTitle}>پیوستن با دعوت‌نامه</h3>
          <label className={page.field}>
            کد دعوت‌نامه
            <LimitedInput dir="ltr" autoComplete="off" limit={200} value={token} onText={setToken} />
          </label>
          <Button
            disabled={busy || token.trim().length < TOKEN_MIN}
            aria-describedby="join-why"
            onClick={() =>
              void act('به برند پیوستید؛ فهرست برند‌ها را دوباره بخوانید.', async () => {
                await callCommand('team_accept_invitation', { token: token.trim() });
                setToken('');
              })
            }
          >
            پیوستن
          </Button>
          <WhyHint id="join-why" when={token.trim().length < TOKEN_MIN}>
            کد دعوت‌نامه را کامل بنویسید.
          </WhyHint>
        </form>
      </section>
      <SupportRolesSection onRolesChanged={() => void load()} />
    </>
  );
}
