import type { AccountView } from '../../core/commands.gen';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { FakeNative } from '../../testing/fakeNative';
import { storeTemplate } from '../../testing/home';
import { queueItem } from '../../testing/queue';
import { brandIdentity } from '../../testing/welcome';
import { nativeBrand } from '../../testing/workRecords';
import { AppProbe, appNow, baseNative, brand, renderApp, signedInNative, visitedPaths } from '../../testing/render';
import { nextStep } from './HomePage';
import { AccountStatusBox, roleText } from './AccountStatusBox';

const b1 = brand('b1', 'یک');
const b2 = brand('b2', 'دو');

function homeNative(): FakeNative {
  return signedInNative([b1, b2], b1)
    .on('desktop_templates', { online: true, items: [storeTemplate('t1', 'installed'), storeTemplate('t2', 'available'), storeTemplate('t3', 'update')] })
    .on('get_queue', { items: [queueItem('q1', 'pending'), queueItem('q2', 'draft_ready'), queueItem('q3', 'needs_review')], brand: nativeBrand(b1) })
    .on('get_brand_identity', brandIdentity('logo.png'))
    .on('occasion_upcoming', { items: [], stale: false, covered_until: 0 })
    .on('select_brand', null);
}

const metric = (label: string) => screen.getByText(label).parentElement!.querySelector('strong')!.textContent;

describe('next step rules', () => {
  it.each([
    [{ identity: false, templates: 0 }, '/brand-identity'],
    [{ identity: null, templates: 0 }, '/templates'],
    [{ identity: true, templates: null }, '/catalog'],
    [{ identity: null, templates: null }, '/catalog'],
  ])('%j → %s', (state, path) => expect(nextStep(state, []).path).toBe(path));

  it('takes the first suggestion, with "/catalog" for an empty route', () => {
    expect(nextStep({ identity: true, templates: 2 }, [{ title_fa: 'ت', detail_fa: 'د', route: '' }])).toEqual({
      title: 'ت',
      text: 'د',
      action: 'رفتن',
      path: '/catalog',
    });
  });

  it.each([
    [['/nowhere', '/queue'], '/queue'],
    [['/nowhere'], '/catalog'],
  ])('passes over a suggestion towards a missing page: %j → %s', (routes, path) => {
    const list = routes.map((route) => ({ title_fa: route, detail_fa: '', route }));
    const step = nextStep({ identity: true, templates: 2 }, list);
    expect([step.title, step.path]).toEqual([path === '/catalog' ? 'از عکس‌های محصول محتوا بسازید' : path, path]);
  });
});

describe('home page', () => {
  it('shows the brand counts and the proposed step', async () => {
    renderApp(homeNative(), '/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'خانه' });
    await waitFor(() => expect(metric('قالب‌های برند')).toBe('۲'));
    expect(metric('در صف ارسال')).toBe('۱');
    expect(metric('پیش‌نویس در پلمورا')).toBe('۲');
    expect(screen.getByRole('heading', { name: 'گام بعدی: از عکس‌های محصول محتوا بسازید' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('skips the identity rule when the identity cannot be read, and offers a retry', async () => {
    const user = userEvent.setup();
    const native = homeNative().on('desktop_templates', { online: true, items: [] }).fail('get_brand_identity', 'workspace.db');
    renderApp(native, '/dashboard');
    const alert = await screen.findByText(/بخشی از وضعیت برند خوانده نشد/);
    expect(screen.getByRole('heading', { name: 'گام بعدی: قالب‌ها را به برند اضافه کنید' })).toBeInTheDocument();
    native.on('get_brand_identity', brandIdentity(null));
    await user.click(within(alert).getByRole('button', { name: 'تلاش دوباره' }));
    await screen.findByRole('heading', { name: 'گام بعدی: هویت برند را کامل کنید' });
    expect(screen.queryByText(/بخشی از وضعیت برند خوانده نشد/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'رفتن به هویت برند' }));
    await waitFor(() => expect(visitedPaths()).toContain('/brand-identity'));
  });

  it('drops answers that arrive after the brand changed', async () => {
    const native = homeNative().hold('get_queue');
    renderApp(native, '/dashboard', <AppProbe />);
    await screen.findByRole('heading', { level: 1, name: 'خانه' });
    await waitFor(() => expect(native.pendingCalls('get_queue').length).toBeGreaterThan(0));
    await act(() => appNow().selectBrand(b2));
    await waitFor(() => expect(native.pendingCalls('get_queue').some((c) => c.args.brandId === 'b2')).toBe(true));
    // The old brand's answer arrives last but must not be shown.
    for (const call of native.pendingCalls('get_queue').filter((c) => c.args.brandId === 'b2')) {
      call.resolve({ items: [] });
    }
    for (const call of native.pendingCalls('get_queue').filter((c) => c.args.brandId === 'b1')) {
      call.resolve({ items: [{ send: { state: 'pending' } }, { send: { state: 'pending' } }] });
    }
    await act(async () => {});
    await waitFor(() => expect(metric('در صف ارسال')).toBe('۰'));
    await act(async () => {});
    expect(metric('در صف ارسال')).toBe('۰');
  });

  it('lists the first three occasions with their Solar Hijri dates', async () => {
    const native = homeNative().on('occasion_upcoming', {
      stale: true,
      covered_until: 0,
      items: [
        { id: '1', title_fa: 'نوروز', kind: 'national', date: '2025-03-21', days_left: 0, lead_days: 7, in_lead: true, approx: false, custom: false },
        { id: '2', title_fa: 'یلدا', kind: 'national', date: '2025-12-21', days_left: 12, lead_days: 7, in_lead: false, approx: true, custom: false },
        { id: '3', title_fa: 'سه', kind: 'national', date: '2025-12-22', days_left: 13, lead_days: 7, in_lead: false, approx: false, custom: false },
        { id: '4', title_fa: 'چهار', kind: 'national', date: '2025-12-23', days_left: 14, lead_days: 7, in_lead: false, approx: false, custom: false },
      ],
    });
    renderApp(native, '/dashboard');
    const section = (await screen.findByRole('heading', { name: 'مناسبت‌های نزدیک' })).parentElement!;
    const items = within(section).getAllByRole('listitem');
    expect(items).toHaveLength(3);
    expect(items[0]).toHaveTextContent('امروز');
    expect(items[0]).toHaveTextContent('زمان آماده‌سازی رسیده');
    expect(items[0]).toHaveTextContent('فروردین');
    expect(items[1]).toHaveTextContent('۱۲ روز دیگر');
    expect(items[1]).toHaveTextContent('تاریخ تقریبی است');
    expect(within(section).getByText(/فهرست مناسبت‌ها به پایان نزدیک است/)).toBeInTheDocument();
  });
});

describe('account box', () => {
  const view: AccountView = {
    role: 'support',
    brand: 'یک',
    usage: null,
    plan: null,
    own_keys_allowed: false,
    storage_near_full: true,
    limits: [
      { name: 'accounts', used: 2, limit: 5 },
      { name: 'storage_mb', used: null, limit: 500 },
      { name: 'ai_jobs_per_day', used: 1, limit: 20 },
      { name: 'custom_thing', used: null, limit: 3 },
    ],
    at: null,
    error: 'credits.offline',
  };

  it('compact: only known usage rows, the unknown role as itself, the stored error as its sentence', async () => {
    const native = signedInNative([]).on('account_status', view).install();
    renderApp(native, '/login', <AccountStatusBox compact />);
    const box = (await screen.findByRole('heading', { name: 'اعتبار و دسترسی' })).parentElement!;
    const rows = within(box).getAllByRole('row');
    expect(rows).toHaveLength(3); // header + two rows
    expect(rows[1]).toHaveTextContent('شبکه‌های متصل');
    expect(within(box).getByText('support')).toBeInTheDocument();
    expect(box).toHaveTextContent('برند طرح پولی فعالی در پلمورا ندارد؛ محدودیت‌های عملیاتی زیر برقرار است. طرح برند استفاده از کلید خود برند را در پلمورا نمی‌پذیرد.');
    expect(box).toHaveTextContent('هنوز از پلمورا خوانده نشده است.');
    expect(within(box).getAllByRole('alert').map((a) => a.textContent)).toEqual([
      'فضای ذخیرهٔ پلمورا تقریباً پر است؛ ممکن است تصویر‌های تازه پذیرفته نشوند.',
      expect.stringMatching(/^برای شروع این کار باید اعتبار/),
    ]);
    expect(within(box).queryByRole('button')).toBeNull();
  });

  it('full: every limit, the plan quotas, a fresh read on demand and on the "account" event', async () => {
    const user = userEvent.setup();
    const plan = { name: 'پایه', code: 'base', starts: 0, ends: null, quotas: { images: { per_task: 4, per_day: 100, per_month: 2000 } }, modes: [], models: [] };
    const native = signedInNative([])
      .on('account_status', { ...view, role: 'owner', plan, at: 1710936000, error: null })
      .on('account_refresh', { ...view, role: 'viewer', plan, at: 1710936000, error: null })
      .install();
    renderApp(native, '/login', <AccountStatusBox />);
    const box = (await screen.findByRole('heading', { name: 'اعتبار و دسترسی' })).parentElement!;
    expect(box).toHaveTextContent(`نقش شما در «یک»: مالک — ${roleText('owner').explanation}`);
    // Two sentences, each with its full stop.
    expect(box).toHaveTextContent('طرح پلمورا: پایه. طرح برند استفاده از کلید خود برند را در پلمورا نمی‌پذیرد.');
    expect(within(box).getByRole('table', { name: 'محدودیت‌ها و مصرف امروز (اعتبار داخلی، نه پول)' }).querySelectorAll('tbody tr')).toHaveLength(4);
    expect(within(box).getByRole('table', { name: 'سهم طرح' })).toHaveTextContent('تصویر۴۱۰۰۲٬۰۰۰');
    expect(box).toHaveTextContent(/خوانده‌شده از پلمورا: .*۱۴۰۳/);
    await user.click(within(box).getByRole('button', { name: 'خواندن دوباره از پلمورا' }));
    await waitFor(() => expect(box).toHaveTextContent('بیننده'));
    const before = native.callsOf('account_status').length;
    act(() => native.emit('account'));
    await waitFor(() => expect(native.callsOf('account_status').length).toBe(before + 1));
  });

  // `heardAway`: the frame's own look found the cloud away too; else the cloud went and came back
  // between two of its looks, which both found it there.
  it.each([
    ['/dashboard', true],
    ['/settings', true],
    ['/dashboard', false],
  ])(
    'on %s, the sentence of a read the cloud was away for goes once the cloud answers, and stays gone on coming back (the frame heard it away: %s)',
    async (path, heardAway) => {
      const user = userEvent.setup();
      const unreachable = { ...view, storage_near_full: false, error: 'server.unreachable' };
      const native = homeNative()
        .on('studio_mode', { developer: false })
        .on('model_key_status', { saved: false, endpoint: '' })
        .on('toast_enabled', true)
        .on('web_search_status', [])
        .on('account_status', unreachable)
        .on('account_refresh', unreachable)
        .on('server_status', { state: heardAway ? 'offline' : 'online' });
      renderApp(native, path);
      const away = /^به پلمورا وصل نشدیم/;
      expect(await screen.findByText(away)).toBeInTheDocument();
      native.on('account_refresh', { ...unreachable, at: 1710936000, error: null });
      // The cloud answers the frame's next check.
      native.on('server_status', { state: 'online' });
      act(() => {
        window.dispatchEvent(new Event('focus'));
      });
      await waitFor(() => expect(screen.queryByText(away)).toBeNull());
      expect(screen.getByText(/^خوانده‌شده از پلمورا: /)).toBeInTheDocument();
      // Away and back: the stored view still holds the failure until it is read afresh.
      const go = async (to: string) => {
        if (to === '/settings') await user.click(screen.getByRole('button', { name: /برنامه/ }));
        await user.click(screen.getByRole('link', { name: to === '/settings' ? /تنظیمات/ : /^خانه/ }));
      };
      await go(path === '/settings' ? '/dashboard' : '/settings');
      await go(path);
      await waitFor(() => expect(native.callsOf('account_refresh').length).toBeGreaterThanOrEqual(2));
      await waitFor(() => expect(screen.queryByText(away)).toBeNull());
    },
  );

  it('hides itself when the account cannot be read', async () => {
    const native = baseNative().fail('account_status', 'server.unreachable').install();
    renderApp(native, '/login', <AccountStatusBox />);
    await screen.findByRole('heading', { name: 'ورود به پلمورا' });
    await waitFor(() => expect(native.callsOf('account_status').length).toBeGreaterThan(0));
    expect(screen.queryByRole('heading', { name: 'اعتبار و دسترسی' })).toBeNull();
  });
});
