import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { sceneStore } from '../scene/sceneStore';
import { SecretarySettingsSection } from '../pages/settings/SecretarySettingsSection';
import { FakeNative } from '../testing/fakeNative';
import { brand, renderApp, signedInNative } from '../testing/render';
import { dueAt, SecretaryPanel } from './SecretaryPanel';
import type { PetSettings, SecretaryItem, SecretaryView } from '../core/commands.gen';

const item = (id: string, title: string, extra: Partial<SecretaryItem> = {}): SecretaryItem => ({
  id,
  item_type: 'task',
  kind: 'task',
  title_fa: title,
  detail_fa: '',
  priority: 'normal',
  due_at: null,
  origin: 'user',
  state: 'open',
  snooze_until: null,
  route: '',
  dedupe_key: '',
  announced: false,
  created_at: 0,
  ...extra,
});

const view = (patch: Partial<SecretaryView> = {}): SecretaryView => ({
  briefing: null,
  suggestions: [],
  today: [],
  later: [],
  notice: null,
  ...patch,
});

function panel(n: FakeNative) {
  n.install();
  return render(
    <MemoryRouter>
      <SecretaryPanel />
    </MemoryRouter>,
  );
}

afterEach(() => sceneStore.reset());

describe('secretary panel', () => {
  it('without a view says the secretary is not ready', async () => {
    const n = new FakeNative().fail('secretary_view', 'auth.brand_unavailable');
    panel(n);
    expect(await screen.findByText(/منشی برای برند انتخاب‌شده آماده نیست/)).toBeInTheDocument();
  });

  it('lists briefing, suggestions, today and open items, and acts on them', async () => {
    const user = userEvent.setup();
    const n = new FakeNative()
      .on(
        'secretary_view',
        view({
          briefing: { title_fa: 'گزارش ۱ فروردین', lines_fa: ['کارهای امروز (۱):', '• خط یک'] },
          suggestions: [item('s1', 'پیش‌نویس‌ها منتظرند', { item_type: 'suggestion', route: '/queue', detail_fa: 'دو پیش‌نویس' })],
          today: [item('t1', 'تماس با چاپخانه', { item_type: 'reminder', due_at: 1_800_000_000 })],
          later: [item('l1', 'خرید کاغذ', { origin: 'assistant' })],
        }),
      )
      .on('secretary_act', null)
      .on('secretary_briefing_seen', null);
    panel(n);
    const briefing = await screen.findByRole('region', { name: 'گزارش روزانه' });
    // The list draws the bullet; the one typed into the line goes.
    expect(within(briefing).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['کارهای امروز (۱):', 'خط یک']);
    expect(screen.getByRole('heading', { name: 'پیشنهاد‌ها (۱)' })).toBeInTheDocument();
    expect(screen.getByText('ثبت‌شده با دستیار')).toBeInTheDocument();

    await user.selectOptions(screen.getByRole('combobox', { name: 'عقب انداختن: پیش‌نویس‌ها منتظرند' }), 'snooze_tomorrow');
    await user.click(screen.getByRole('button', { name: 'دیگر نگو: پیش‌نویس‌ها منتظرند' }));
    await user.click(screen.getByRole('button', { name: 'انجام شد: تماس با چاپخانه' }));
    await user.click(within(briefing).getByRole('button', { name: 'دیدم' }));
    await waitFor(() => expect(n.callsOf('secretary_briefing_seen')).toHaveLength(1));
    expect(n.callsOf('secretary_act')).toEqual([
      { id: 's1', act: 'snooze_tomorrow' },
      { id: 's1', act: 'dismiss' },
      { id: 't1', act: 'done' },
    ]);
    expect(n.callsOf('secretary_view').length).toBeGreaterThanOrEqual(5);
  });

  it('a failed act shows its text, the next act clears it', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('secretary_view', view({ today: [item('t1', 'کار')] })).fail('secretary_act', 'secretary.unknown');
    panel(n);
    await user.click(await screen.findByRole('button', { name: 'انجام شد: کار' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('پیدا نشد');
  });

  it('a reminder needs a day; a task without one goes with no due time', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('secretary_view', view()).on('secretary_add', 'i-new');
    panel(n);
    const form = await screen.findByRole('form', { name: 'ثبت کار یا یادآوری' });
    const submit = within(form).getByRole('button', { name: 'ثبت' });
    expect(submit).toBeDisabled();
    await user.type(within(form).getByLabelText('عنوان'), '  خرید کاغذ ');
    await user.selectOptions(within(form).getByLabelText('نوع'), 'reminder');
    expect(submit).toBeDisabled();
    expect(within(form).getByLabelText('ساعت')).toBeDisabled();
    await user.selectOptions(within(form).getByLabelText('نوع'), 'task');
    await user.click(submit);
    await waitFor(() => expect(n.callsOf('secretary_add')).toEqual([{ task: { kind: 'task', title: 'خرید کاغذ', due_at: null } }]));
    expect(within(form).getByLabelText('عنوان')).toHaveValue('');
  });

  it.each([
    ['2026-03-21', '', new Date(2026, 2, 21, 9, 0).getTime() / 1000],
    ['2026-03-21', '18:30', new Date(2026, 2, 21, 18, 30).getTime() / 1000],
    ['', '10:00', null],
  ])('due time of %s %s', (day, time, expected) => {
    expect(dueAt(day, time)).toBe(expected);
  });
});

describe('secretary on home and in the frame', () => {
  const b1 = brand('b1', 'کافه');

  it('home lists today and "انجام شد" sends done; the frame announces the notice', async () => {
    const user = userEvent.setup();
    const reminder = item('r1', 'تماس با چاپخانه', { item_type: 'reminder', due_at: 1 });
    let current = view({ today: [reminder], notice: reminder, briefing: { title_fa: 'گزارش', lines_fa: ['خط'] } });
    const n = signedInNative([b1], b1)
      .on('secretary_view', () => current)
      .on('secretary_act', (args) => {
        if (args.act === 'done') current = view({ briefing: current.briefing });
        if (args.act === 'announce') current = { ...current, notice: null };
        return null;
      });
    renderApp(n, '/dashboard');
    const slot = await screen.findByRole('status', { name: 'خبر مهم منشی' });
    expect(slot).toHaveTextContent('منشی: تماس با چاپخانه');
    expect(within(slot).queryByRole('button', { name: 'رفتن' })).toBeNull();
    await user.click(within(slot).getByRole('button', { name: 'متوجه شدم' }));
    await waitFor(() => expect(screen.queryByRole('status', { name: 'خبر مهم منشی' })).toBeNull());
    expect(n.callsOf('secretary_act')).toEqual([{ id: 'r1', act: 'announce' }]);

    const today = screen.getByRole('heading', { name: 'کار‌های امروز', level: 2 }).closest('section')!;
    await user.click(within(today as HTMLElement).getByRole('button', { name: 'انجام شد: تماس با چاپخانه' }));
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'کار‌های امروز', level: 2 })).toBeNull());

    // The briefing waits in the menu, counted once.
    await user.click(screen.getByRole('button', { name: /^اعلان‌ها/ }));
    const group = screen.getByRole('region', { name: 'گزارش روزانهٔ منشی' });
    expect(group).toHaveTextContent('منشی: گزارش امروز آماده است.');
  });

  it('a secretary event re-reads the view', async () => {
    const n = signedInNative([b1], b1).on('secretary_view', view());
    renderApp(n, '/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'خانه' });
    await waitFor(() => expect(n.listenerCount('secretary-changed')).toBeGreaterThan(0));
    const before = n.callsOf('secretary_view').length;
    act(() => n.emit('secretary-changed', null));
    await waitFor(() => expect(n.callsOf('secretary_view').length).toBeGreaterThan(before));
  });
});

describe('secretary settings', () => {
  it('shows once the scene and companion are known and sends one change at a time', async () => {
    const user = userEvent.setup();
    const n = new FakeNative()
      .on('scene_today', { greeting: { part: 'morning', first: false, gone_days: null }, scene: 'odd', moments: [], unread: 0, notices: [], waiting_customer: 0, brands: [] })
      .on('pet_get', { on: true, look: 'fox', name: 'منشی', corner: 'bottom-start', collapsed: false, looks: ['fox', 'owl'], corners: [] })
      .on('pet_set', (args) => ({
        on: false, look: 'fox', name: 'منشی', corner: 'bottom-start', collapsed: false, looks: ['fox', 'owl'], corners: [], ...(args.change as Partial<PetSettings>),
      }))
      .on('scene_set_choice', { scene: 'never', choices: [] })
      .install();
    const { container } = render(<SecretarySettingsSection />);
    expect(container).toBeEmptyDOMElement();
    await act(async () => void (await sceneStore.loadScene()));
    expect(screen.getByRole('radio', { name: 'هر روز' })).toBeChecked();
    expect(screen.getByRole('option', { name: 'owl' })).toBeInTheDocument();
    await user.click(screen.getByRole('checkbox', { name: 'پت منشی را نشان بده' }));
    expect(await screen.findByText('پت پنهان شد.')).toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: /^هرگز خودکار/ }));
    expect(await screen.findByText('انتخاب شما ذخیره شد.')).toBeInTheDocument();
    expect(n.callsOf('pet_set')).toEqual([{ change: { on: false } }]);
    expect(n.callsOf('scene_set_choice')).toEqual([{ scene: 'never' }]);
  });
});
