import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { collabNotifications, noOnboarding, noticePage, updateInfo } from '../testing/frameCatalogSetup';
import { brand, pathNow, renderApp, signedInNative } from '../testing/render';
import type { Notice } from '../widgets/format';
import { addSyncLines, menuSlots, pickMessageSlot, type SlotState } from './notifications';

const money: Notice = { id: 'n1', title: 'اعتبار کم است', body: '', link: '/wallet', sticky: false, severity: 'critical', category: 'billing', created: 1, read: false, from_announcement: false };
const base: SlotState = { path: '/dashboard', money: null, setupUnfinished: false, update: null, secretary: null, sync: [] };

describe('message slot and menu kinds', () => {
  it.each<[string, Partial<SlotState>, string | null, string[]]>([
    ['all sources empty', {}, null, []],
    ['home, setup unfinished and a money notice', { money, setupUnfinished: true }, 'money', ['setup']],
    ['setup unfinished on home takes the slot', { setupUnfinished: true }, 'setup', []],
    ['setup unfinished elsewhere: menu only', { path: '/templates', setupUnfinished: true }, null, ['setup']],
    ['on "/setup": setup nowhere', { path: '/setup', setupUnfinished: true }, null, []],
    ['on "/setup/advanced": setup nowhere', { path: '/setup/advanced', setupUnfinished: true }, null, []],
    ['an update on "/settings": nowhere', { path: '/settings', update: '1.2.0' }, null, []],
    ['an update elsewhere', { update: '1.2.0', sync: ['خبر'] }, 'update', ['sync']],
    ['a secretary notice before sync lines', { secretary: { id: 's', title_fa: 'ت', route: '' }, sync: ['خبر'] }, 'secretary', ['sync']],
    ['sync lines alone', { sync: ['خبر'] }, 'sync', []],
    ['money never goes to the menu', { money, update: '1.2.0', sync: ['خبر'] }, 'money', ['update', 'sync']],
  ])('%s', (_name, patch, slot, menu) => {
    const state = { ...base, ...patch };
    expect(pickMessageSlot(state)).toBe(slot);
    expect(menuSlots(state)).toEqual(menu);
  });

  it('sync lines: newest first, each once, at most six', () => {
    let lines = addSyncLines([], ['الف', 'ب', 'پ']);
    lines = addSyncLines(lines, ['ت', 'ب']);
    expect(lines).toEqual(['ت', 'ب', 'الف', 'پ']);
    expect(addSyncLines(lines, ['1', '2', '3', '4', '5'])).toEqual(['1', '2', '3', '4', '5', 'ت']);
    expect(addSyncLines(lines, 'not a list')).toEqual(lines);
    expect(addSyncLines(lines, [])).toEqual(lines);
  });
});

describe('frame notifications', () => {
  const b1 = brand('b1', 'کافه');

  it('shows "pelmora-notice" lines in the slot and clears them with "دیدم"', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1);
    renderApp(n, '/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'خانه' });
    await waitFor(() => expect(n.listenerCount('pelmora-notice')).toBe(1));
    expect(screen.getByRole('button', { name: 'اعلان\u200cها' })).toBeInTheDocument();
    act(() => n.emit('pelmora-notice', ['قالب «پاییز» تازه شد']));
    act(() => n.emit('pelmora-notice', ['آخرین همگام\u200cسازی دفتر برند', 'قالب «پاییز» تازه شد']));
    const slot = screen.getByRole('region', { name: 'خبرهای پلمورا'.replace('خبرهای', 'خبر\u200cهای') });
    expect(within(slot).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['آخرین همگام\u200cسازی دفتر برند', 'قالب «پاییز» تازه شد']);
    await user.click(within(slot).getByRole('button', { name: 'دیدم' }));
    expect(screen.queryByRole('region', { name: 'خبر\u200cهای پلمورا' })).toBeNull();
  });

  it('an update known from the check goes to the slot, its button to the settings page', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1).on('update_check', updateInfo('1.4.0'));
    renderApp(n, '/dashboard');
    const slot = await screen.findByRole('region', { name: 'نسخهٔ تازهٔ استودیو' });
    expect(slot).toHaveTextContent('نسخهٔ تازهٔ استودیو (۱.۴.۰) آماده است.');
    await user.click(within(slot).getByRole('button', { name: 'دیدن و نصب' }));
    await waitFor(() => expect(pathNow()).toBe('/settings'));
  });

  it('the menu counts its groups and unread items, and names the count', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .on('update_check', updateInfo('1.4.0'))
      .on('notices_list', noticePage(2))
      .on('collab_notifications', collabNotifications(1));
    renderApp(n, '/dashboard');
    await screen.findByRole('region', { name: 'نسخهٔ تازهٔ استودیو' });
    act(() => n.emit('pelmora-notice', ['خبر']));
    const menu = await screen.findByRole('button', { name: 'اعلان\u200cها؛ ۴ مورد' });
    await user.click(menu);
    expect(screen.getByRole('link', { name: 'هشدارها و پیام\u200cها؛ ۲ نخوانده'.replace('هشدارها', 'هشدار\u200cها') })).toHaveAttribute('href', '/notices');
    expect(screen.getByRole('link', { name: 'اعلان\u200cها؛ ۱ نخوانده' })).toHaveAttribute('href', '/tasks?tab=notices');
    expect(screen.getAllByRole('region', { name: 'خبر\u200cهای پلمورا' })).toHaveLength(1);
  });

  it('with the settings page built the update line leads to its about section', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1).on('update_check', updateInfo('0.7.0'));
    renderApp(n, '/dashboard');
    const slot = await screen.findByRole('region', { name: 'نسخهٔ تازهٔ استودیو' });
    await user.click(within(slot).getByRole('button', { name: 'دیدن و نصب' }));
    await waitFor(() => expect(pathNow()).toBe('/settings'));
    expect(await screen.findByRole('tab', { selected: true })).toHaveAttribute('id', 'settings-tab-computer');
  });

  it('the welcome entry leads to the lessons and to the questions, and is dismissed on the way', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .on('update_check', updateInfo(null))
      .on('whats_new_view', { version: '0.6.9', title_fa: 'به استودیو خوش آمدید', items_fa: ['چند درس کوتاه'], lessons: [], welcome: true })
      .on('whats_new_seen', null)
      .on('tutorial_view', { lessons: [], groups: [], done: 0, total: 0, next: null, fresh: true })
      .on('onboarding_view', noOnboarding);
    renderApp(n, '/dashboard');
    await user.click(await screen.findByRole('button', { name: /^اعلان‌ها/ }));
    const entry = await screen.findByRole('region', { name: 'به استودیو خوش آمدید' });
    expect(within(entry).getByText('چند درس کوتاه')).toBeInTheDocument();
    expect(within(entry).getByRole('button', { name: 'آشنایی با شما' })).toBeInTheDocument();
    await user.click(within(entry).getByRole('button', { name: 'دیدن درس‌ها' }));
    await waitFor(() => expect(pathNow()).toBe('/learn'));
    expect(n.calls.some((c) => c.command === 'whats_new_seen')).toBe(true);
  });
});
