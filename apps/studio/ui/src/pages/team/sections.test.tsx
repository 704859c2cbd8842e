import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { errorText } from '../../core/errors';
import type { Access, AuditEntry } from '../../core/commands.gen';
import { err, FakeNative } from '../../testing/fakeNative';
import { accessView } from '../../testing/workRecords';
import { AccountSecuritySection, passwordBlocked } from './AccountSecuritySection';
import { ActivityLogSection, auditQuery, chainText } from './ActivityLogSection';
import { clampHours, SupportRolesSection } from './SupportRolesSection';
import { addMemberFailure, TeamSection, type MembersView } from './TeamSection';

const members: MembersView = {
  members: [
    { user_id: 'mina', username: 'mina', role: 'owner', source: 'brand', expires: null, expired: false },
    { user_id: 'u-org', username: 'reza', role: 'editor', source: 'org', expires: null, expired: false },
  ],
  assignable_roles: [
    { id: 'editor', label_fa: 'ویراستار' },
    { id: 'viewer', label_fa: 'بیننده' },
  ],
  can_manage: true,
};

const withAccess = (permissions: string[], extra: Partial<Access> = {}) => new FakeNative().on('access_view', accessView(permissions, extra));

describe('team section', () => {
  it('shows an invitation code once and keeps a role that is not assignable', async () => {
    const n = withAccess(['brand.members.manage'])
      .on('team_members', members)
      .on('team_invitations', [])
      .on('team_invite', { id: 'inv-1', token: 'a-token-of-twenty-chars', role: 'editor', expires: 0 });
    n.install();
    render(<TeamSection />);
    const role = await screen.findByRole('combobox', { name: 'نقش mina' });
    expect((role as HTMLSelectElement).value).toBe('owner');
    expect(within(role).getAllByRole('option').map((o) => o.textContent)).toEqual(['مالک سازمان', 'ویراستار', 'بیننده']);
    // Organisation-wide members are not changed here.
    expect(screen.queryByRole('combobox', { name: 'نقش reza' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'برداشتن reza' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'ساخت دعوت‌نامه' }));
    expect(await screen.findByLabelText('کد دعوت‌نامه', { selector: 'code' })).toHaveTextContent('a-token-of-twenty-chars');
    expect(n.callsOf('team_invite')).toEqual([{ request: { role: 'editor', note: '', days: 7 } }]);
    await userEvent.click(screen.getByRole('button', { name: 'کد را ذخیره کردم' }));
    expect(screen.queryByText('a-token-of-twenty-chars')).toBeNull();
  });

  it('joins with a trimmed code only once it is long enough', async () => {
    const n = withAccess([]).on('team_members', { ...members, can_manage: false }).on('team_accept_invitation', null);
    n.install();
    render(<TeamSection />);
    const field = await screen.findByLabelText('کد دعوت‌نامه');
    await userEvent.type(field, '  short  ');
    expect(screen.getByRole('button', { name: 'پیوستن' })).toBeDisabled();
    await userEvent.clear(field);
    await userEvent.type(field, '  0123456789abcdefghij  ');
    await userEvent.click(screen.getByRole('button', { name: 'پیوستن' }));
    await waitFor(() => expect(n.callsOf('team_accept_invitation')).toEqual([{ token: '0123456789abcdefghij' }]));
    expect(screen.queryByRole('table', { name: 'دعوت‌نامه‌ها' })).toBeNull();
  });

  it('adding a user name no account has says so; other failures keep their own text', async () => {
    const n = withAccess(['brand.members.manage']).on('team_members', members).on('team_invitations', []).fail('team_add_member', 'team.not_found');
    n.install();
    render(<TeamSection />);
    const name = await screen.findByLabelText('نام کاربری');
    fireEvent.change(name, { target: { value: '  minaa ' } });
    await userEvent.click(screen.getByRole('button', { name: 'افزودن به برند' }));
    expect(await screen.findByText('حسابی با نام کاربری «minaa» پیدا نشد؛ نام کاربری را درست بنویسید.')).toHaveAttribute('role', 'alert');
    expect(n.callsOf('team_add_member')).toEqual([{ request: { username: 'minaa', role: 'editor' } }]);
    expect(addMemberFailure(err('server.error'), 'minaa')).toBe(errorText(err('server.error')));
  });
});

describe('support access and custom roles', () => {
  it.each([
    ['100', 72],
    ['0', 1],
    ['', 1],
    ['abc', 1],
    ['12', 12],
  ])('hours %j become %d', (text, hours) => expect(clampHours(text)).toBe(hours));

  it('shows nothing to a person who may do neither', () => {
    withAccess([]).install();
    const { container } = render(<SupportRolesSection />);
    expect(container).toBeEmptyDOMElement();
  });

  it('cannot retire a role someone holds and sends a saved role trimmed', async () => {
    const n = withAccess(['org.members.manage', 'tasks.edit'])
      .on('custom_roles_list', {
        items: [
          { id: 'r1', role: 'custom:r1', label: 'بازبین ارشد', permissions: ['tasks.edit'], in_use: 2 },
          { id: 'r2', role: 'custom:r2', label: 'بی‌کار', permissions: ['tasks.edit'], in_use: 0 },
        ],
        available: [
          { id: 'tasks.edit', label_fa: 'ویرایش کار‌ها', human_only: false },
          { id: 'team.manage', label_fa: 'مدیریت تیم', human_only: true },
        ],
      })
      .on('custom_role_save', null);
    n.install();
    render(<SupportRolesSection />);
    expect(await screen.findByRole('button', { name: 'کنار گذاشتن بازبین ارشد' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'کنار گذاشتن بی‌کار' })).toBeEnabled();
    await userEvent.click(screen.getByRole('button', { name: 'نقش سفارشی تازه' }));
    // Only permissions the person holds are offered.
    expect(screen.queryByLabelText(/مدیریت تیم/)).toBeNull();
    await userEvent.type(screen.getByLabelText('نام نقش'), '  ناظر ');
    await userEvent.click(screen.getByLabelText('ویرایش کار‌ها'));
    await userEvent.click(screen.getByRole('button', { name: 'ذخیرهٔ نقش' }));
    await waitFor(() =>
      expect(n.callsOf('custom_role_save')).toEqual([{ request: { id: '', label: 'ناظر', permissions: ['tasks.edit'] } }]),
    );
  });
});

describe('account security', () => {
  it.each([
    ['old', 'twelve chars', 'twelve chars', false],
    ['old', 'elevenchars', 'elevenchars', true],
    ['', 'twelve chars', 'twelve chars', true],
    ['twelve chars', 'twelve chars', 'twelve chars', true],
    ['old', 'twelve chars', 'twelve charz', true],
  ])('current %j, new %j, repeat %j: blocked %s', (current, next, repeat, blocked) =>
    expect(passwordBlocked(current, next, repeat)).toBe(blocked),
  );

  it('offers no close button for the current session and sets up the second step', async () => {
    const n = new FakeNative()
      .on('account_sessions', [
        { id: 'a1b2c3d4e5f60718', kind: 'ui', current: true, agent: 'PelmoraStudio', client: '', ip: '127.0.0.1', last_seen: 1, created: 1, expires: 9 },
        { id: '0f1e2d3c4b5a6978', kind: 'web', current: false, agent: '', client: 'browser', ip: '', last_seen: null, created: 1, expires: 9 },
      ])
      .on('account_mfa_status', { enabled: false, pending: false, recovery_left: 0 })
      .on('account_mfa_setup', { secret: 'JBSWY3DP', uri: 'otpauth://totp/x' })
      .on('account_mfa_enable', ['rc1', 'rc2']);
    n.install();
    render(<AccountSecuritySection />);
    await screen.findByText(/ورود با رمز \(همین نشست\)/);
    expect(screen.getAllByRole('button', { name: /^بستن نشست/ }).map((b) => b.textContent)).toEqual(['بستن نشست 0f1e']);
    await userEvent.type(screen.getAllByLabelText('رمز فعلی')[1]!, 'correct horse 1');
    await userEvent.click(screen.getByRole('button', { name: 'شروع فعال‌سازی' }));
    expect(await screen.findByLabelText('کلید مرحلهٔ دوم')).toHaveTextContent('JBSWY3DP');
    await userEvent.type(screen.getByLabelText('کد ۶ رقمی'), '123456');
    await userEvent.click(screen.getByRole('button', { name: 'فعال کردن' }));
    expect(await screen.findByText('rc2')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'کد‌ها را ذخیره کردم' }));
    expect(screen.queryByText('rc2')).toBeNull();
  });

  const securityNative = () =>
    new FakeNative()
      .on('account_sessions', [])
      .on('account_mfa_status', { enabled: false, pending: false, recovery_left: 0 })
      .on('export_my_data', '{\n  "a": 1\n}')
      .on('save_export_file', null);

  it.each([
    ['/home/mina/pelmora-my-data.json', 'داده‌های شما ذخیره شد.', 1],
    [null, 'ذخیره لغو شد.', 0],
  ])('exports the data to %j: %s', async (path, text, saves) => {
    const n = securityNative().on('plugin:dialog|save', path).install();
    render(<AccountSecuritySection />);
    await userEvent.click(await screen.findByRole('button', { name: 'دریافت داده‌های من' }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(n.callsOf('plugin:dialog|save')[0]).toEqual({
      options: { defaultPath: 'pelmora-my-data.json', filters: [{ name: 'فایل داده', extensions: ['json'] }] },
    });
    expect(n.callsOf('save_export_file')).toEqual(saves ? [{ path, text: '{\n  "a": 1\n}' }] : []);
  });

  it('a failed export or write is shown and nothing else happens', async () => {
    const n = securityNative().fail('export_my_data', 'auth.expired').on('plugin:dialog|save', '/tmp/x.json').fail('save_export_file', 'export.write_failed').install();
    render(<AccountSecuritySection />);
    const button = await screen.findByRole('button', { name: 'دریافت داده‌های من' });
    await userEvent.click(button);
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(n.callsOf('plugin:dialog|save')).toEqual([]);
    n.on('export_my_data', '{}');
    await userEvent.click(button);
    await waitFor(() => expect(n.callsOf('save_export_file')).toHaveLength(1));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });
});

describe('activity log', () => {
  const f = { action: 'brand.*', result: '', via: 'desktop', q: '  inv ', range: 1, allBrands: true };
  it('builds the query from the filters', () => {
    expect(auditQuery(f, false, null, 1000000)).toEqual({
      action: 'brand.*', actor: '', result: '', via: 'desktop', q: 'inv', since: 1000000 - 7 * 86400, until: null, after: null,
      limit: 50, all_brands: false,
    });
    expect(auditQuery({ ...f, range: 3 }, true, 42, 1000000)).toMatchObject({ since: null, after: 42, all_brands: true });
  });
  it.each([
    [{ ok: true, checked: 12, reason: null }, 'زنجیرهٔ ۱۲ ثبت سالم است.'],
    [{ ok: false, checked: 0, reason: 'row_changed' }, 'زنجیره سالم نیست: یکی از ثبت‌ها تغییر کرده است.'],
    [{ ok: false, checked: 0, reason: 'odd' }, 'زنجیره سالم نیست: نامعلوم.'],
  ])('verdict %j reads %s', (v, text) => expect(chainText(v)).toBe(text));

  it('pages back and names the Linux program', async () => {
    const row = (seq: number): AuditEntry => ({
      seq,
      at: 1742500000,
      business_id: 'b1',
      actor_id: '',
      username: '',
      actor_kind: 'system',
      via: 'desktop',
      action: 'auth.login',
      target_type: '',
      target_id: '',
      result: 'ok',
      classification: 'auth',
      ip: '',
      detail: '',
    });
    const n = withAccess(['audit.read_brand'])
      .on('activity_list', (args) => {
        const { after } = args.query;
        return after === null ? { items: [row(2)], next: 1 } : { items: [row(1)], next: null };
      });
    n.install();
    render(<ActivityLogSection />);
    expect(await screen.findByText('برنامهٔ لینوکس')).toBeInTheDocument();
    expect(screen.getByText('سامانه')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'ثبت‌های قدیمی‌تر' }));
    await screen.findByRole('button', { name: 'دیدن جزئیات ۱' });
    expect(screen.queryByRole('button', { name: 'ثبت‌های قدیمی‌تر' })).toBeNull();
  });

  it('sends the filters as they are when the form is sent, and a failed read keeps its sentence', async () => {
    const n = withAccess(['audit.read_brand']).on('activity_list', { items: [], next: null });
    n.install();
    render(<ActivityLogSection />);
    await screen.findByText('ثبتی با این فیلتر‌ها نیست.');
    await userEvent.type(screen.getByLabelText('جست‌وجو در کار و شناسه'), 'invite');
    n.fail('activity_list', 'network.offline');
    await userEvent.click(screen.getByRole('button', { name: 'نمایش' }));
    await waitFor(() => expect(n.callsOf('activity_list')).toHaveLength(2));
    expect(n.callsOf('activity_list')[1]!.query).toMatchObject({ q: 'invite', after: null });
    expect(await screen.findByRole('alert')).toHaveTextContent('سابقهٔ فعالیت خوانده نشد');
  });
});
