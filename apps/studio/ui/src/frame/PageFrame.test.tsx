import type { ReactNode } from 'react';
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../testing/fakeNative';
import { callCommand } from '../core/bridge';
import { AppProbe, appNow, baseNative, brand, pathNow, renderApp, signedInNative } from '../testing/render';
import { secretaryItem } from '../testing/welcome';
import { isActive, isFollowableLink, NAV_GROUPS, type NavItem } from './nav';

const flush = async (ms = 0) => {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await act(() => vi.advanceTimersByTimeAsync(0));
};

/** Opens home in the frame and lets the start-up reads and the frame's first reads answer. */
async function openFramed(native: FakeNative, extra?: ReactNode) {
  renderApp(native, '/dashboard', extra);
  await flush();
  await flush();
}

const b1 = brand('b1', 'برند یک');
const b2 = brand('b2', 'برند دو');

describe('page frame', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('checks the cloud service at once, every 60 s and on focus; syncs on focus', async () => {
    const native = signedInNative([b1], b1);
    await openFramed(native);
    const initial = native.callsOf('server_status').length;
    expect(initial).toBeGreaterThan(0);
    expect(native.callsOf('server_status')[0]).toEqual({ serverUrl: 'https://cloud.test' });
    await flush(60_000);
    expect(native.callsOf('server_status').length).toBe(initial + 1);
    expect(native.callsOf('auto_sync_now')).toHaveLength(0);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await flush();
    expect(native.callsOf('server_status').length).toBe(initial + 2);
    expect(native.callsOf('auto_sync_now')).toHaveLength(1);
  });

  it('shows the connection text by the server state', async () => {
    const native = signedInNative([b1], b1).on('server_status', { state: 'offline' });
    await openFramed(native);
    expect(screen.getByText('پلمورا در دسترس نیست؛ کار روی همین رایانه ادامه دارد')).toBeInTheDocument();
    native.fail('server_status', 'server.unreachable');
    await flush(60_000);
    expect(screen.getByText('پلمورا در دسترس نیست؛ کار روی همین رایانه ادامه دارد')).toBeInTheDocument();
    native.on('server_status', { state: 'signed_out' });
    await flush(60_000);
    expect(screen.getByText('نشست پلمورا تمام شده؛ دوباره وارد شوید')).toBeInTheDocument();
    native.on('server_status', { state: 'online' });
    await flush(60_000);
    expect(screen.queryByText(/نشست پلمورا تمام شده/)).toBeNull();
  });

  it('a session the cloud refused: the top bar leads to the sign-in page, which opens and signs in anew', async () => {
    const native = signedInNative([b1], b1).on('server_status', { state: 'signed_out' }).onUntyped('login', { brands: [b1] });
    await openFramed(native, <AppProbe />);
    const line = screen.getByRole('link', { name: 'نشست پلمورا تمام شده؛ دوباره وارد شوید' });
    expect(line).toHaveAttribute('href', '/login');
    fireEvent.click(line);
    await flush();
    expect(pathNow()).toBe('/login');
    expect(screen.getByRole('heading', { level: 1, name: 'ورود به پلمورا' })).toBeInTheDocument();
    expect(screen.getByText('نشست شما تمام شده است. دوباره وارد شوید.')).toHaveAttribute('role', 'status');
    fireEvent.change(screen.getByLabelText('نام کاربری'), { target: { value: 'sara' } });
    fireEvent.change(screen.getByLabelText('رمز عبور'), { target: { value: 'secret-secret' } });
    fireEvent.click(screen.getByRole('button', { name: 'ورود' }));
    await flush();
    await flush();
    expect(native.callsOf('login')).toHaveLength(1);
    expect(pathNow()).toBe('/brand-select');
    expect(appNow().sessionRefused).toBe(false);
  });

  it('a session the cloud takes again drops the refusal and its note', async () => {
    const native = signedInNative([b1], b1).on('server_status', { state: 'signed_out' });
    await openFramed(native, <AppProbe />);
    expect(appNow().sessionRefused).toBe(true);
    native.on('server_status', { state: 'online' });
    await flush(60_000);
    expect(screen.queryByRole('link', { name: /نشست پلمورا تمام شده/ })).toBeNull();
    expect(appNow().sessionRefused).toBe(false);
    expect(appNow().sessionNotice).toBe('');
  });

  it('a studio started without the cloud opens home on the kept session, says so, and restores itself once the cloud answers', async () => {
    const native = baseNative()
      .fail('restore_session', 'server.unreachable')
      .on('stored_session', { brands: [b1] })
      .on('last_brand', { tenant_id: 't1', brand_id: 'b1' })
      .on('server_status', { state: 'offline' });
    await openFramed(native);
    expect(pathNow()).toBe('/dashboard');
    expect(screen.getByRole('heading', { level: 1, name: 'خانه' })).toBeInTheDocument();
    expect(screen.getByText('پلمورا در دسترس نیست؛ کار روی همین رایانه ادامه دارد')).toBeInTheDocument();
    await flush(60_000);
    expect(native.callsOf('restore_session')).toHaveLength(1);
    // The cloud is back: the next check restores the session, nobody typing anything.
    native.on('server_status', { state: 'online' }).on('restore_session', { brands: [b1, b2] });
    await flush(60_000);
    expect(native.callsOf('restore_session')).toHaveLength(2);
    expect(screen.queryByText(/پلمورا در دسترس نیست/)).toBeNull();
    expect(pathNow()).toBe('/dashboard');
  });

  it.each(['auth.expired', 'auth.required'])(
    'a page told %s: the top bar says the session ended and "/login" opens the sign-in form',
    async (code) => {
      const native = signedInNative([b1], b1).fail('get_session', code).fail('usage_status', 'server.unreachable');
      await openFramed(native);
      // Another failure changes nothing.
      await act(() => callCommand('usage_status').catch(() => {}));
      expect(screen.queryByRole('link', { name: /نشست پلمورا تمام شده/ })).toBeNull();
      // The cloud still answers "online" for the frame; a page's call hears the session has ended.
      await act(() => callCommand('get_session', { serverUrl: 'https://cloud.test' }).catch(() => {}));
      fireEvent.click(screen.getByRole('link', { name: 'نشست پلمورا تمام شده؛ دوباره وارد شوید' }));
      await flush();
      expect(pathNow()).toBe('/login');
      expect(screen.getByRole('heading', { level: 1, name: 'ورود به پلمورا' })).toBeInTheDocument();
      expect(screen.getByText('نشست شما تمام شده است. دوباره وارد شوید.')).toHaveAttribute('role', 'status');
    },
  );

  it('names the window after the page heading and focuses it 150 ms after the path changes', async () => {
    renderApp(signedInNative([b1], b1), '/dashboard');
    await flush();
    const heading = screen.getByRole('heading', { level: 1, name: 'خانه' });
    document.title = 'before';
    await flush(149);
    await flush(1);
    expect(document.title).toBe('خانه — استودیوی پلمورا');
    expect(document.activeElement).toBe(heading);
  });

  it('names the window after a bare page too, leaving the focus in its search field', async () => {
    renderApp(signedInNative([b1], b1), '/dashboard');
    await flush(150);
    expect(document.title).toBe('خانه — استودیوی پلمورا');
    fireEvent.click(screen.getByRole('link', { name: /برند فعلی: برند یک؛ تغییر برند/ }));
    await flush(150);
    expect(pathNow()).toBe('/brand-select');
    expect(document.title).toBe('انتخاب برند — استودیوی پلمورا');
    expect(document.activeElement).toBe(screen.getByRole('searchbox'));
  });

  it('leaves the focus in a text field the person is typing in', async () => {
    renderApp(signedInNative([b1], b1), '/dashboard');
    const outside = document.createElement('input');
    document.body.appendChild(outside);
    outside.focus();
    await flush(200);
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });

  it('follows a pending deep link when the frame mounts', async () => {
    const native = signedInNative([b1], b1).on('take_deep_link', '/brand-select?from=link');
    await openFramed(native);
    expect(pathNow()).toBe('/brand-select?from=link');
  });

  it('follows the deep-link event, then takes the pending link so it is not followed again', async () => {
    const native = signedInNative([b1], b1);
    await openFramed(native);
    const takes = native.callsOf('take_deep_link').length;
    act(() => native.emit('deep-link', '//evil.example/x'));
    await flush();
    expect(pathNow()).toBe('/dashboard');
    act(() => native.emit('deep-link', '/dashboard?tab=x'));
    await flush();
    expect(pathNow()).toBe('/dashboard?tab=x');
    expect(native.callsOf('take_deep_link').length).toBeGreaterThan(takes);
  });

  it('ends its listeners and timers when it unmounts', async () => {
    const native = signedInNative([b1], b1);
    await openFramed(native);
    expect(native.listenerCount('deep-link')).toBe(1);
    fireEvent.click(screen.getByRole('link', { name: /برند فعلی: برند یک؛ تغییر برند/ }));
    await flush();
    expect(pathNow()).toBe('/brand-select');
    expect(native.listenerCount()).toBe(0);
    const statusCalls = native.callsOf('server_status').length;
    await flush(120_000);
    expect(native.callsOf('server_status').length).toBe(statusCalls);
  });

  it('shows the version line in Persian digits and the account menu', async () => {
    const native = signedInNative([b1], b1).on('logout', null);
    await openFramed(native);
    expect(screen.getByText('نسخهٔ ۰.۶.۹')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'حساب من' }));
    native.fail('open_panel', 'panel.open_failed');
    fireEvent.click(screen.getByRole('button', { name: 'پنل پلمورا' }));
    await flush();
    expect(screen.getByText(/پنل پلمورا باز نشد/)).toHaveAttribute('role', 'alert');
    expect(native.callsOf('open_panel')).toEqual([{ serverUrl: 'https://cloud.test' }]);
    fireEvent.click(screen.getByRole('button', { name: 'حساب من' }));
    fireEvent.click(within(document.body).getByRole('button', { name: 'خروج' }));
    await flush();
    expect(pathNow()).toBe('/login');
    expect(native.callsOf('logout')).toHaveLength(1);
  });

  it('re-reads the account when the brand changes and names the new brand in the top bar', async () => {
    const native = signedInNative([b1, b2], b1).on('select_brand', null);
    await openFramed(native, <AppProbe />);
    const reads = native.callsOf('current_account').length;
    await act(() => appNow().selectBrand(b2));
    await flush();
    expect(native.callsOf('current_account').length).toBe(reads + 1);
    expect(screen.getByRole('link', { name: 'برند فعلی: برند دو؛ تغییر برند' })).toHaveTextContent('برند دو');
  });
});

describe('window title', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // The pages open on whatever their reads answer (here mostly failures): the heading is there anyway.
  it.each([
    ['/dashboard', true, 'خانه'],
    ['/templates', true, 'قالب‌ها'],
    ['/templates/projects/p1', true, 'ویرایش طرح'],
    ['/curation', true, 'افزودن قالب'],
    ['/brand-book', true, 'دفتر برند'],
    ['/brand-identity', true, 'هویت برند'],
    ['/queue', true, 'صف ارسال'],
    ['/queue', false, 'صف ارسال'],
    ['/direct-post', true, 'پست مستقیم'],
    ['/direct-post', false, 'پست مستقیم'],
    ['/article', true, 'مطلب سایت'],
  ])('%s (with a brand: %s) names the window %s', async (path, withBrand, name) => {
    renderApp(withBrand ? signedInNative([b1], b1) : signedInNative([b1]), path);
    document.title = 'before';
    await flush();
    await flush(150);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(name);
    expect(document.title).toBe(`${name} — استودیوی پلمورا`);
  });
});

describe('navigation rules', () => {
  const item = (path: string): NavItem => NAV_GROUPS.flatMap((g) => g.items).find((i) => i.path === path)!;

  it('marks the active item', () => {
    expect(isActive(item('/catalog'), '/batch')).toBe(true);
    expect(isActive(item('/templates'), '/templates/projects/p1')).toBe(true);
    expect(isActive(item('/templates'), '/templatesx')).toBe(false);
    expect(isActive({ path: '/dashboard', label: 'خانه', symbol: '⌂' }, '/dashboard/x')).toBe(false);
    expect(isActive({ path: '/dashboard', label: 'خانه', symbol: '⌂' }, '/dashboard')).toBe(true);
  });

  it.each([
    ['/tasks?tab=notices', true],
    ['//evil.example', false],
    ['', false],
    ['tasks', false],
    [42, false],
    [null, false],
  ])('deep link %j is followed: %s', (link, ok) => expect(isFollowableLink(link)).toBe(ok));
});

describe('page frame assistant dock', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    window.localStorage.clear();
  });
  afterEach(() => {
    vi.useRealTimers();
    window.localStorage.clear();
  });

  it('the toggle opens and closes the dock and keeps the choice per person', async () => {
    const native = signedInNative([b1], b1);
    await openFramed(native);
    const toggle = screen.getByRole('button', { name: '✦ دستیار' });
    expect(toggle).toHaveAttribute('aria-pressed', 'false');
    expect(screen.queryByRole('complementary', { name: 'دستیار' })).not.toBeInTheDocument();
    fireEvent.click(toggle);
    expect(toggle).toHaveAttribute('aria-pressed', 'true');
    const dock = screen.getByRole('complementary', { name: 'دستیار' });
    expect(within(dock).getByRole('tab', { name: 'دستور' })).toHaveAttribute('aria-selected', 'true');
    expect(window.localStorage.getItem('studio.assistant-open.sara')).toBe('1');
    fireEvent.click(within(dock).getByRole('button', { name: 'بستن دستیار' }));
    expect(screen.queryByRole('complementary', { name: 'دستیار' })).not.toBeInTheDocument();
    expect(window.localStorage.getItem('studio.assistant-open.sara')).toBe('0');
  });

  const briefing = { title_fa: 'گزارش امروز', lines_fa: ['سه پیام تازه'] };
  it.each([
    ['a daily briefing', 'منشی', briefing],
    ['no briefing', 'دستور', null],
  ])('with %s the dock opens on its tab %s; the briefing does not open it', async (_, tab, brief) => {
    const native = signedInNative([b1], b1).on('secretary_view', { briefing: brief, suggestions: [], today: [], later: [], notice: null });
    await openFramed(native);
    expect(screen.queryByRole('complementary', { name: 'دستیار' })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '✦ دستیار' }));
    const dock = screen.getByRole('complementary', { name: 'دستیار' });
    expect(within(dock).getByRole('tab', { name: tab })).toHaveAttribute('aria-selected', 'true');
  });

  it('turns to the secretary only for the first briefing of the frame', async () => {
    const native = signedInNative([b1], b1).on('secretary_view', { briefing, suggestions: [], today: [], later: [], notice: null });
    await openFramed(native);
    fireEvent.click(screen.getByRole('button', { name: '✦ دستیار' }));
    const dock = screen.getByRole('complementary', { name: 'دستیار' });
    fireEvent.click(within(dock).getByRole('tab', { name: 'دستور' }));
    // The briefing is seen, then another one comes: the person's tab stays.
    for (const next of [null, briefing]) {
      native.on('secretary_view', { briefing: next, suggestions: [], today: [], later: [], notice: null });
      const reads = native.callsOf('secretary_view').length;
      act(() => {
        window.dispatchEvent(new Event('focus'));
      });
      await flush();
      expect(native.callsOf('secretary_view').length).toBeGreaterThan(reads);
    }
    expect(within(dock).getByRole('tab', { name: 'دستور' })).toHaveAttribute('aria-selected', 'true');
  });

  it('the desk companion opens the dock on the secretary tab', async () => {
    const native = signedInNative([b1], b1)
      .on('secretary_view', { briefing: null, suggestions: [], today: [{ ...secretaryItem('t', 'reminder', '/tasks', 'زنگ'), item_type: 'task', origin: 'own' }], later: [], notice: null })
      .on('scene_today', { greeting: { part: 'morning', first: false, gone_days: null }, scene: 'daily', moments: [], unread: 0, notices: [], waiting_customer: 0, brands: [] })
      .on('pet_get', { on: true, look: 'fox', name: '', corner: 'bottom-start', collapsed: false, looks: ['fox'], corners: ['bottom-start'] })
      .on('scene_mark', null);
    await openFramed(native);
    await flush();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: /باز کردن تب منشی/ }));
    const dock = screen.getByRole('complementary', { name: 'دستیار' });
    expect(within(dock).getByRole('tab', { name: 'منشی' })).toHaveAttribute('aria-selected', 'true');
    expect(window.localStorage.getItem('studio.assistant-open.sara')).toBe('1');
  });

  it("the notifications menu's briefing opens the dock on the secretary tab", async () => {
    const native = signedInNative([b1], b1).on('secretary_view', { briefing, suggestions: [], today: [], later: [], notice: null });
    renderApp(native, '/settings');
    await flush();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: /^اعلان‌ها/ }));
    const group = screen.getByRole('region', { name: 'گزارش روزانهٔ منشی' });
    fireEvent.click(within(group).getByRole('button', { name: 'دیدن گزارش' }));
    await flush();
    expect(pathNow()).toBe('/settings');
    const dock = screen.getByRole('complementary', { name: 'دستیار' });
    expect(within(dock).getByRole('tab', { name: 'منشی' })).toHaveAttribute('aria-selected', 'true');
  });

  it('opens again for the person who left it open', async () => {
    window.localStorage.setItem('studio.assistant-open.sara', '1');
    await openFramed(signedInNative([b1], b1));
    expect(screen.getByRole('complementary', { name: 'دستیار' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '✦ دستیار' })).toHaveAttribute('aria-pressed', 'true');
  });
});
