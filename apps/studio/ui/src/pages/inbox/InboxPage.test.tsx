import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { brandAccess } from '../../testing/widgets';
import { ATTEMPT_MAX_MS, STATUS_POLL_MS } from './ConnectionsPage';
import { filterInbox, preview, type InboxItem } from './InboxPage';

const b1 = brand('b1', 'کافه');

const msg = (id: string, extra: Partial<InboxItem> = {}): InboxItem => ({
  id,
  account_id: 'a1',
  platform: 'instagram',
  kind: 'comment',
  status: 'new',
  important: false,
  author: `نویسنده ${id}`,
  text: `متن ${id}`,
  received: 1742500000,
  account_label: '@cafe',
  sentiment: 'positive',
  intent: 'question',
  ...extra,
});

describe('inbox filters', () => {
  const items = [
    msg('1', { text: 'Hello سلام', status: 'open' }),
    msg('2', { platform: 'x', important: true }),
    msg('3', { author: 'ALI', status: 'open' }),
  ];
  it.each([
    [{ status: 'open', network: '', important: false, search: '' }, ['1', '3']],
    [{ status: '', network: 'x', important: false, search: '' }, ['2']],
    [{ status: '', network: '', important: true, search: '' }, ['2']],
    [{ status: '', network: '', important: false, search: '  hello ' }, ['1']],
    [{ status: '', network: '', important: false, search: 'ali' }, ['3']],
    [{ status: 'open', network: 'x', important: false, search: '' }, []],
  ])('%j keeps %j', (f, ids) => expect(filterInbox(items, f).map((i) => i.id)).toEqual(ids));

  it('cuts a long message at 160 characters', () => {
    expect(preview('ا'.repeat(160))).toBe('ا'.repeat(160));
    expect(preview('ا'.repeat(161))).toBe(`${'ا'.repeat(160)}…`);
  });
});

describe('inbox page', () => {
  it('never lists without the permission', async () => {
    const n = signedInNative([b1], b1).on('inbox_list', []);
    renderApp(n, '/inbox');
    await screen.findByText('نقش شما در این برند پیام‌ها را نشان نمی‌دهد.');
    expect(n.callsOf('inbox_list')).toHaveLength(0);
  });

  it('filters the list and opens one item', async () => {
    const n = signedInNative([b1], b1)
      .on('access_view', brandAccess(['inbox.read']))
      .on('inbox_list', [msg('1'), msg('2', { platform: 'youtube', status: 'handled', important: true })]);
    renderApp(n, '/inbox');
    await screen.findByText('۲ پیام');
    await userEvent.selectOptions(screen.getByLabelText('شبکه'), 'youtube');
    expect(screen.getByText('۱ پیام')).toBeInTheDocument();
    expect(within(screen.getByRole('list', { name: 'پیام‌ها' })).getByText('رسیدگی‌شده')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'جزئیات نویسنده 2' }));
    expect(screen.getByText('@cafe')).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByLabelText('شبکه'), '');
    await userEvent.click(screen.getByRole('checkbox', { name: /فقط/ }));
    await userEvent.type(screen.getByLabelText('جست‌وجو در متن و نام'), 'نبود');
    expect(screen.getByText('پیامی با این پالایش نیست.')).toBeInTheDocument();
  });
});

describe('connections page', () => {
  afterEach(() => vi.useRealTimers());

  const manager = () =>
    signedInNative([b1], b1)
      .on('access_view', brandAccess(['accounts.manage']))
      .on('connections_list', [
        { id: 'c1', platform: 'instagram', label: '@cafe', status: 'permission_required', broker: 'composio', capabilities: ['publish', 'dm'] },
        { id: 'c2', platform: 'youtube', label: '', status: 'verified', broker: null, capabilities: [] },
      ]);

  it('reconnects an instagram account with the typed name and hides reconnect for a verified one', async () => {
    const n = manager().on('connection_begin', 'att-1').on('connection_status', 'succeeded');
    renderApp(n, '/connections');
    await screen.findByText('می‌تواند: انتشار پست، پیام مستقیم');
    expect(screen.queryByRole('button', { name: 'اتصال دوبارهٔ یوتیوب' })).toBeNull();
    await userEvent.type(screen.getByLabelText(/نام کاربری اینستاگرام/), ' @cafe ');
    await userEvent.click(screen.getByRole('button', { name: 'اتصال دوبارهٔ @cafe' }));
    await waitFor(() =>
      expect(n.callsOf('connection_begin')).toEqual([{ request: { platform: 'instagram', expected_username: '@cafe', account_id: 'c1' } }]),
    );
    await screen.findByText('حساب وصل شد.', {}, { timeout: STATUS_POLL_MS + 3000 });
  });

  it('stops asking after ten minutes of pending', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const n = manager().on('connection_begin', 'att-1').on('connection_status', 'pending');
    renderApp(n, '/connections');
    await screen.findByRole('button', { name: 'وصل کردن ایکس' });
    await act(async () => screen.getByRole('button', { name: 'وصل کردن ایکس' }).click());
    await screen.findByText('در انتظار تأیید شما در مرورگر…');
    expect(n.callsOf('connection_begin')[0]).toEqual({ request: { platform: 'x', expected_username: '', account_id: null } });
    await act(() => vi.advanceTimersByTimeAsync(ATTEMPT_MAX_MS + STATUS_POLL_MS * 2));
    await screen.findByText(/هنوز پاسخی از شبکه نرسیده/);
    const asked = n.callsOf('connection_status').length;
    expect(asked).toBeGreaterThanOrEqual(ATTEMPT_MAX_MS / STATUS_POLL_MS - 1);
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 5));
    expect(n.callsOf('connection_status').length).toBe(asked);
  });

  it('shows a failed browser opening', async () => {
    const n = manager().fail('connection_begin', 'connection.browser_failed');
    renderApp(n, '/connections');
    await userEvent.click(await screen.findByRole('button', { name: 'وصل کردن یوتیوب' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
  });
});
