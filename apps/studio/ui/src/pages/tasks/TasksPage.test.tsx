import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CollabNotification, PresenceEntry, TeamMember } from '../../core/commands.gen';
import { brand, pathNow, renderApp, signedInNative, visitedPaths } from '../../testing/render';
import { accessView } from '../../testing/workRecords';
import { askText, assigneeText, tabOf, taskQuery, type Task } from './TasksPage';
import { PRESENCE_MS } from './CommentsThread';

const b1 = brand('b1', 'کافه');

const task = (id: string, extra: Partial<Task> = {}): Task => ({
  id,
  revision: 3,
  title: `کار ${id}`,
  detail: '',
  kind: 'task',
  status: 'open',
  assignee_kind: 'none',
  assignee: '',
  assignee_name: '',
  priority: 0,
  list_id: null,
  created_by: 'u-sara',
  created_name: 'سارا',
  created_via: 'desktop',
  run_as: '',
  created: 1742500000,
  updated: 1742500000,
  done_at: null,
  due: null,
  object_type: '',
  object_id: '',
  run_id: '',
  step: 0,
  lease_by: '',
  lease_until: null,
  ...extra,
});

const member = (user_id: string, username: string): TeamMember => ({ user_id, username, role: 'editor', source: 'studio', expires: null, expired: false });
const presence = (username: string): PresenceEntry => ({ user_id: `u-${username}`, username, object_type: 'task', object_id: 't1' });
const notification = (id: string, kind: string, title: string, read: boolean): CollabNotification => ({
  id,
  kind,
  title,
  business_id: 'b1',
  object_type: 'task',
  object_id: 't1',
  created: 1742500000,
  read,
});

const ALL = ['tasks.read', 'tasks.create', 'tasks.assign', 'assistant.use', 'assistant.assign_tasks', 'workflows.manage', 'comments.write', 'tasks.manage_any'];

function native(tasks: Task[], permissions = ALL) {
  return signedInNative([b1], b1)
    .on('access_view', accessView(permissions))
    .on('collab_tasks', () => tasks)
    .on('collab_workflows', { templates: [], flows: [] })
    .on('collab_notifications', { items: [], unread: 0 })
    .on('team_members', { members: [member('u-sara', 'sara')], assignable_roles: [], can_manage: false })
    .on('collab_task_change', () => task('t1'))
    .on('collab_comments', { items: [], can_note: true })
    .on('collab_here', [presence('mina'), presence('sara')])
    .on('collab_leave', null);
}

describe('task helpers', () => {
  it.each([
    ['mine', '', { assignee: 'me', status: '' }],
    ['approvals', '', { kind: 'approval', status: 'open' }],
    ['approvals', 'done', { kind: 'approval', status: 'done' }],
    ['all', 'doing', { status: 'doing' }],
  ] as const)('the %s tab with status %j asks %j', (tab, status, query) => expect(taskQuery(tab, status)).toEqual(query));

  it.each([
    [null, 'mine'],
    ['nonsense', 'mine'],
    ['flows', 'flows'],
  ] as const)('tab %j is %s', (value, tab) => expect(tabOf(value)).toBe(tab));

  it.each([
    [{ assignee_kind: 'user', assignee: 'u1', assignee_name: '' }, 'یکی از همکاران'],
    [{ assignee_kind: 'role', assignee: 'approver', assignee_name: '' }, 'نقش «تأیید‌کننده»'],
    [{ assignee_kind: 'role', assignee: 'custom:x', assignee_name: '' }, 'نقش «custom:x»'],
    [{ assignee_kind: 'assistant', assignee: '', assignee_name: '' }, 'دستیار'],
    [{ assignee_kind: '', assignee: '', assignee_name: '' }, 'بدون مسئول'],
  ])('assignee %j reads %s', (t, text) => expect(assigneeText(t)).toBe(text));

  it('hands the assistant at most 1500 characters of title and detail', () => {
    const text = askText({ title: 'عنوان', detail: 'ب'.repeat(2000) });
    expect(Array.from(text)).toHaveLength(1500);
    expect(text.startsWith('عنوان\nب')).toBe(true);
    expect(askText({ title: 'فقط عنوان', detail: '' })).toBe('فقط عنوان');
  });
});

describe('tasks page', () => {
  afterEach(() => vi.useRealTimers());

  it('switches tabs through the URL and asks each tab its own query', async () => {
    const n = native([task('t1')]);
    renderApp(n, '/tasks?tab=unknown');
    await screen.findByRole('heading', { level: 1, name: 'کار‌ها' });
    await screen.findByText('کار t1');
    expect(n.callsOf('collab_tasks')[0]).toEqual({ query: { assignee: 'me', status: '' } });
    await userEvent.click(screen.getByRole('button', { name: 'درخواست‌های تأیید' }));
    expect(pathNow()).toBe('/tasks?tab=approvals');
    await waitFor(() => expect(n.callsOf('collab_tasks').at(-1)).toEqual({ query: { kind: 'approval', status: 'open' } }));
    await userEvent.click(screen.getByRole('button', { name: 'گردش کار' }));
    await screen.findByText('گردشی در جریان نیست.');
    expect(n.callsOf('collab_workflows').length).toBeGreaterThan(0);
  });

  it('changes a status with the revision it showed', async () => {
    const n = native([task('t1')]);
    renderApp(n, '/tasks');
    const select = await screen.findByRole('combobox', { name: 'وضعیت «کار t1»' });
    await userEvent.selectOptions(select, 'done');
    await waitFor(() => expect(n.callsOf('collab_task_change')).toEqual([{ request: { id: 't1', change: { expected_revision: 3, status: 'done' } } }]));
  });

  it('creates a plain task when the approval box is ticked without an assignee', async () => {
    const n = native([]).on('collab_task_create', () => task('t9'));
    renderApp(n, '/tasks?tab=all');
    await screen.findByText('کاری با این فیلتر نیست.');
    await userEvent.type(screen.getByLabelText('عنوان کار'), '  نوشتن متن  ');
    await userEvent.selectOptions(screen.getByLabelText('سپردن به'), 'role');
    await userEvent.click(screen.getByRole('checkbox', { name: /درخواست تأیید است/ }));
    await userEvent.selectOptions(screen.getByLabelText('سپردن به'), 'none');
    await userEvent.click(screen.getByRole('button', { name: 'ساخت کار' }));
    await waitFor(() =>
      expect(n.callsOf('collab_task_create')).toEqual([
        { request: { title: 'نوشتن متن', detail: '', kind: 'task', assignee_kind: 'none', assignee: '' } },
      ]),
    );
  });

  it('leases a task for the assistant and opens the assistant with 1500 characters', async () => {
    const long = 'د'.repeat(2000);
    const n = native([task('t1', { assignee_kind: 'assistant' })]).on('collab_task_lease', task('t1', { assignee_kind: 'assistant', title: 'متن', detail: long }));
    renderApp(n, '/tasks');
    await userEvent.click(await screen.findByRole('button', { name: 'انجام با دستیار: «کار t1»' }));
    // The route table may send the address on at once, so the address is read from the visited ones.
    const asked = () => visitedPaths().find((p) => p.startsWith('/assistant?ask='));
    await waitFor(() => expect(asked()).toBeDefined());
    expect(Array.from(decodeURIComponent(asked()!.slice('/assistant?ask='.length)))).toHaveLength(1500);
    expect(n.callsOf('collab_task_lease')).toEqual([{ id: 't1' }]);
  });

  it('announces presence every 45 s while the thread is open and leaves on closing', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const n = native([task('t1')]);
    renderApp(n, '/tasks?open=t1');
    await screen.findByText('اکنون اینجا هستند: mina، sara');
    const before = n.callsOf('collab_here').length;
    await act(() => vi.advanceTimersByTimeAsync(PRESENCE_MS));
    expect(n.callsOf('collab_here').length).toBe(before + 1);
    fireEvent.click(screen.getByRole('button', { name: 'بستن گفت‌وگو دربارهٔ «کار t1»' }));
    await waitFor(() => expect(n.callsOf('collab_leave')).toContainEqual({ request: { object_type: 'task', object_id: 't1' } }));
    const after = n.callsOf('collab_here').length;
    await act(() => vi.advanceTimersByTimeAsync(PRESENCE_MS * 2));
    expect(n.callsOf('collab_here').length).toBe(after);
  });

  it('marks notices read and shows the unread count on the tab', async () => {
    let unread = 2;
    const items = () => [
      notification('n1', 'mention', 'اشاره به شما', unread < 2),
      notification('n2', 'odd', 'دیگر', unread < 1),
    ];
    const n = native([])
      .on('collab_notifications', () => ({ items: items(), unread }))
      .on('collab_notifications_read', (args) => {
        unread = args.request.all ? 0 : 1;
        return { items: items(), unread };
      });
    renderApp(n, '/tasks?tab=notices');
    await screen.findByText(/اشاره در نظر: اشاره به شما/);
    expect(screen.getByText(/اعلان: دیگر/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'اعلان‌ها (۲ نخوانده)' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'خواندم: اشاره به شما' }));
    await waitFor(() => expect(n.callsOf('collab_notifications_read')[0]).toEqual({ request: { ids: ['n1'], all: false } }));
    await userEvent.click(await screen.findByRole('button', { name: 'همه را خواندم' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'همه را خواندم' })).toBeNull());
  });

  it('cannot give a template a thirteenth step', async () => {
    const n = native([]);
    renderApp(n, '/tasks?tab=flows');
    const add = await screen.findByRole('button', { name: 'افزودن گام' });
    for (let i = 1; i < 12; i++) await userEvent.click(add);
    expect(within(document.body).getAllByRole('group', { name: /^گام / })).toHaveLength(12);
    expect(add).toBeDisabled();
  });
});
