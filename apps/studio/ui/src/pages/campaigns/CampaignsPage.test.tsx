import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { IpcError } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { persianDate } from '../../widgets/format';
import { err } from '../../testing/fakeNative';
import { makeProgress, makeResult, occasion, plannedOutput, product, recipeEntry } from '../../testing/campaigns';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import { clampLimit, NO_CATALOGUE, NONE_PICKED, PLAN_DELAY_MS, localDay, occasionInput, planRefusalText, progressTail, readProgress, timeline, type CampaignInput, type CampaignPlan } from './CampaignsPage';

const b1 = brand('b1', 'کافه');

const plan = (extra: Partial<CampaignPlan> = {}): CampaignPlan => ({
  title: 'کمپین تازه',
  from: '2026-06-01',
  to: '2026-06-02',
  outputs: [
    plannedOutput('2026-06-01', '09:30', 'post', 'p1', 'کیف'),
    plannedOutput('2026-06-01', '13:00', 'story', 'p1', 'کیف'),
    plannedOutput('2026-06-02', '19:00', 'post', 'p2', 'کلاه'),
  ],
  days: 2,
  products: [
    { id: 'p1', name: 'کیف' },
    { id: 'p2', name: 'کلاه' },
  ],
  without_photo: [],
  ready: true,
  questions: [],
  unplaced: 0,
  warnings: [],
  estimates: { outputs: 3, products: 2, text_calls: 2, backdrops: 0, backdrop_seconds: null },
  ...extra,
});

function native(p: CampaignPlan = plan()) {
  return signedInNative([b1], b1)
    .on('catalog_products', [product('p1', 'کیف'), product('p2', 'کلاه')])
    .on('occasion_upcoming', { items: [], stale: false, covered_until: 0 })
    .on('scenario_list', [])
    .on('campaign_plan', p)
    .on('campaign_run', 'job-1')
    .on('secretary_next', null);
}

describe('campaign helpers', () => {
  it('starts an occasion campaign its lead days before, not before tomorrow', () => {
    const input = { title: '', from: '', to: '', notes: '' } as CampaignInput;
    const tomorrow = '2026-06-02';
    const far = occasionInput(input, occasion('o', 'یلدا', '2026-06-20', 7), tomorrow);
    expect([far.title, far.from, far.to, far.notes]).toEqual(['کمپین یلدا', '2026-06-13', '2026-06-20', 'مناسبت: یلدا']);
    const near = occasionInput(input, occasion('o', 'یلدا', '2026-06-04', 7), tomorrow);
    expect([near.from, near.to]).toEqual(['2026-06-02', '2026-06-04']);
  });

  it.each([
    ['0', 1],
    ['45', 30],
    ['7', 7],
    ['x', 1],
  ])('counts "%s" products as %d', (text, want) => expect(clampLimit(text)).toBe(want));

  it('groups the outputs by day in plan order', () => {
    expect(timeline(plan().outputs).map(([d, o]) => [d, o.length])).toEqual([
      ['2026-06-01', 2],
      ['2026-06-02', 1],
    ]);
  });

  it.each([
    ['all queued', 'done', ['queued', 'queued'], ' — تمام شد؛ خروجی‌ها در صف ارسال‌اند'],
    ['one failed', 'done', ['queued', 'failed'], ' — تمام شد؛ ۱ خروجی ساخته و در صف ارسال گذاشته شد — ۱ خروجی ساخته نشد'],
    ['made without an account for the queue', 'done', ['made', 'queued', 'failed'], ' — تمام شد؛ ۲ خروجی ساخته شد و ۱ خروجی در صف ارسال است — ۱ خروجی ساخته نشد'],
    ['all failed', 'done', ['failed', 'failed'], ' — تمام شد؛ ۰ خروجی ساخته و در صف ارسال گذاشته شد — ۲ خروجی ساخته نشد'],
    ['canceled with a failure', 'canceled', ['failed'], ' — متوقف شد — ۱ خروجی ساخته نشد'],
    ['running', 'running', ['queued'], ' — در حال ساخت'],
  ])('the progress line of a job %s', (_name, state, states, tail) => {
    const results = states.map((s) => ({ state: s, product_id: 'p1', kind: 'post', error: s === 'failed' ? { code: 'x', params: {} } : null }));
    expect(progressTail(readProgress({ job_id: 'j', state, done: 1, total: 2, text_calls: 0, results }))).toBe(tail);
  });

  it('makes local dates', () => {
    expect(localDay(1, new Date(2026, 11, 31, 23, 0))).toBe('2027-01-01');
  });
});

/** What a day field shows: its chosen day, month and year. */
const shownDay = (label: string) =>
  within(screen.getByRole('group', { name: label }))
    .getAllByRole('combobox')
    .map((c) => (c as HTMLSelectElement).selectedOptions[0]?.textContent)
    .join(' ');

/** The texts of the choices of one part ("روز", "ماه", "سال") of a day field. */
const choices = (label: string, part: string) =>
  [...(within(screen.getByRole('group', { name: label })).getByRole('combobox', { name: part }) as HTMLSelectElement).options].map((o) => o.textContent!);

/** Picks a Solar Hijri day in the field: day, month by name, year, each as shown. */
async function pickDay(label: string, day: string, month: string, year: string) {
  const field = screen.getByRole('group', { name: label });
  await userEvent.selectOptions(within(field).getByRole('combobox', { name: 'سال' }), within(field).getByRole('option', { name: year }));
  await userEvent.selectOptions(within(field).getByRole('combobox', { name: 'ماه' }), within(field).getByRole('option', { name: month }));
  await userEvent.selectOptions(within(field).getByRole('combobox', { name: 'روز' }), within(field).getByRole('option', { name: day }));
}

describe('campaigns page', () => {
  it('asks for a plan 250 ms after the last change and shows its timeline', async () => {
    const n = native();
    renderApp(n, '/campaigns');
    const timelineBox = await screen.findByRole('region', { name: 'خط زمانی کمپین' });
    expect(n.callsOf('campaign_plan')).toHaveLength(1);
    const first = n.callsOf('campaign_plan')[0]!.input as CampaignInput;
    expect(first).toMatchObject({ title: 'کمپین تازه', kinds: ['post', 'story'], from: localDay(1), product_ids: null, limit: 10 });
    expect(within(timelineBox).getAllByRole('heading')).toHaveLength(2);
    expect(within(timelineBox).getByText(/۰۹:۳۰ · پست ·/)).toBeInTheDocument();
    expect(screen.getByText(/۳ خروجی برای ۲ محصول روی ۲ روز؛/)).toBeInTheDocument();
    // The day fields read in the Solar Hijri calendar with Persian digits: day, month, year.
    expect(shownDay('از روز')).toBe(persianDate(localDay(1)));
    expect(shownDay('تا روز')).toBe(persianDate(localDay(7)));

    // The wait is the subject: the clock is the test's from here on.
    vi.useFakeTimers();
    try {
      const name = screen.getByLabelText('نام کمپین');
      fireEvent.change(name, { target: { value: 'بها' } });
      await act(() => vi.advanceTimersByTimeAsync(PLAN_DELAY_MS - 1));
      fireEvent.change(name, { target: { value: 'بهار' } });
      await act(() => vi.advanceTimersByTimeAsync(PLAN_DELAY_MS - 1));
      expect(n.callsOf('campaign_plan')).toHaveLength(1);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(n.callsOf('campaign_plan')).toHaveLength(2);
      await act(() => vi.advanceTimersByTimeAsync(4 * PLAN_DELAY_MS));
      expect(n.callsOf('campaign_plan')).toHaveLength(2);
      expect((n.callsOf('campaign_plan')[1]!.input as CampaignInput).title).toBe('بهار');
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows a refused plan and keeps the approval closed', async () => {
    const n = native().fail('campaign_plan', 'campaign.invalid');
    renderApp(n, '/campaigns');
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(screen.getByRole('button', { name: 'تأیید برنامه و ساخت' })).toBeDisabled();
    expect(screen.getByText('برنامه هنوز خوانده نشده است؛ چند لحظه صبر کنید یا مناسبت را انتخاب کنید.')).toBeInTheDocument();
  });

  it.each([
    ['an empty catalogue', [], NO_CATALOGUE, true],
    ['products the studio does not take', [product('p1', 'کیف', { note: 'کالای برند دیگر' }), product('p2', 'کلاه', { in_stock: false })], NONE_PICKED, false],
  ])('opening with %s says what is so in a note, not asking for a choice the person never had', async (_, catalogue, text, link) => {
    renderApp(native().on('catalog_products', catalogue).fail('campaign_plan', 'campaign.no_products'), '/campaigns');
    expect(await screen.findByText(text)).toHaveAttribute('role', 'status');
    expect(screen.queryByText(errorText(err('campaign.no_products')))).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('link', { name: 'رفتن به ساخت گروهی' }) !== null).toBe(link);
  });

  it('asks for a product once the person picks by hand and ticks none', async () => {
    const n = native().on('campaign_plan', (a) => {
      if (a.input.product_ids === null) return plan();
      throw err('campaign.no_products');
    });
    renderApp(n, '/campaigns');
    await screen.findByRole('region', { name: 'خط زمانی کمپین' });
    await userEvent.click(screen.getByRole('radio', { name: 'خودم انتخاب می‌کنم' }));
    expect(await screen.findByText(errorText(err('campaign.no_products')))).toHaveAttribute('role', 'status');
    expect(screen.getByRole('button', { name: 'تأیید برنامه و ساخت' })).toBeDisabled();
  });

  it('a range that ends before it starts is named, not the four fields of the refusal', async () => {
    const n = native().fail('campaign_plan', 'campaign.invalid');
    renderApp(n, '/campaigns');
    await screen.findByRole('alert');
    const lastYear = choices('تا روز', 'سال')[0]!;
    await pickDay('تا روز', '۱', 'فروردین', lastYear);
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('«تا روز» پیش از «از روز» است؛'));
    expect(planRefusalText(err('campaign.invalid'), { from: '2026-01-02', to: '2026-01-02' })).toBe(errorText(err('campaign.invalid')));
  });

  it('takes the Solar Hijri day picked in a field as its Gregorian day, and keeps days before tomorrow out of «از روز»', async () => {
    const n = native();
    renderApp(n, '/campaigns');
    await screen.findByRole('region', { name: 'خط زمانی کمپین' });
    const nextYear = choices('تا روز', 'سال')[2]!;
    // Esfand has 29 days, or 30 in a leap year: the field offers what the year gives it.
    await pickDay('تا روز', '۱', 'اسفند', nextYear);
    const last = choices('تا روز', 'روز').at(-1)!;
    expect(['۲۹', '۳۰']).toContain(last);
    await pickDay('تا روز', last, 'اسفند', nextYear);
    await waitFor(() => expect(persianDate((n.callsOf('campaign_plan').at(-1)!.input as CampaignInput).to)).toBe(`${last} اسفند ${nextYear}`));
    expect(shownDay('تا روز')).toBe(`${last} اسفند ${nextYear}`);
    // «از روز» starts tomorrow: today cannot be chosen in it.
    const [day, month, year] = persianDate(localDay(0)).split(' ');
    const from = screen.getByRole('group', { name: 'از روز' });
    if (choices('از روز', 'سال').includes(year!)) {
      await userEvent.selectOptions(within(from).getByRole('combobox', { name: 'سال' }), within(from).getByRole('option', { name: year! }));
      // On a month's last day the whole month lies before tomorrow.
      const monthChoice = within(from).getByRole('option', { name: month! }) as HTMLOptionElement;
      if (monthChoice.disabled) return;
      await userEvent.selectOptions(within(from).getByRole('combobox', { name: 'ماه' }), monthChoice);
      expect(within(within(from).getByRole('combobox', { name: 'روز' })).getByRole('option', { name: day! })).toBeDisabled();
    }
  });

  it('names the products a plan leaves out for having no photo, before its start', async () => {
    const n = native(plan({ without_photo: [{ id: 'p3', name: 'شال سبز' }] }));
    renderApp(n, '/campaigns');
    const line = await screen.findByText('محصول «شال سبز» عکسی ندارد؛ اول عکسی به آن بدهید. در این ساخت نمی‌آید.');
    expect(line).toHaveAttribute('role', 'status');
    expect(screen.getByRole('button', { name: 'تأیید برنامه و ساخت' })).toBeEnabled();
  });

  it.each([
    ['every one chosen has no photo', [product('p1', 'کیف'), product('p2', 'کلاه')], '۲ محصول عکسی ندارند («کیف»، «کلاه»)؛ اول عکسی به آن‌ها بدهید. در این ساخت نمی‌آیند.'],
    ['one chosen has a photo', [product('p1', 'کیف'), product('p2', 'کلاه', { photos: [{ rel_path: 'a.jpg', color: '', position: 0, folder: '' }] })], null],
  ])('a refusal of the products chosen by hand when %s', (_, catalogue, text) => {
    const refusal = planRefusalText(err('campaign.no_products'), { from: '2026-06-01', to: '2026-06-02', product_ids: ['p1', 'p2'] }, catalogue);
    expect(refusal).toBe(text ?? errorText(err('campaign.no_products')));
  });

  it('says why a plan is not ready', async () => {
    renderApp(native(plan({ ready: false, unplaced: 1, warnings: ['unplaced', 'other'] })), '/campaigns');
    expect(await screen.findByText(/بعضی خروجی‌ها در این روز‌ها و ساعت‌ها جا نمی‌شوند/)).toBeInTheDocument();
    expect(screen.queryByText('other')).toBeNull();
    expect(screen.getByText('تا برنامه آماده نشود تأیید ممکن نیست.')).toBeInTheDocument();
  });

  it('runs the plan, follows only its own job and leads to the queue', async () => {
    const n = native();
    renderApp(n, '/campaigns');
    const approve = await screen.findByRole('button', { name: 'تأیید برنامه و ساخت' });
    await waitFor(() => expect(approve).toBeEnabled());
    await userEvent.click(approve);
    expect(await screen.findByText('۰ از ۳ — در حال ساخت')).toBeInTheDocument();
    expect(n.callsOf('campaign_run')[0]!.input).toEqual(n.callsOf('campaign_plan').at(-1)!.input);
    act(() => n.emit('catalog-make-progress', makeProgress('other', 'done', 9, 9, { text_calls: 9 })));
    expect(screen.getByText('۰ از ۳ — در حال ساخت')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'پیشرفت ساخت کمپین' })).toBeInTheDocument();
    act(() => n.emit('catalog-make-progress', makeProgress('job-1', 'running', 1, 3, { text_calls: 1, results: [makeResult('failed')] })));
    expect(await screen.findByText('۱ از ۳ — در حال ساخت — ۱ درخواست متنی — ۱ خروجی ساخته نشد')).toBeInTheDocument();
    act(() => n.emit('catalog-make-progress', makeProgress('job-1', 'done', 3, 3, { text_calls: 2, results: [makeResult('queued')] })));
    expect(await screen.findByText('۳ از ۳ — تمام شد؛ خروجی‌ها در صف ارسال‌اند — ۲ درخواست متنی')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'رفتن به صف ارسال' }));
    await waitFor(() => expect(pathNow()).toBe('/queue'));
  });

  it('a finished job whose outputs failed says what was made and queued, and why each failed one was not', async () => {
    const n = native();
    renderApp(n, '/campaigns');
    const approve = await screen.findByRole('button', { name: 'تأیید برنامه و ساخت' });
    await waitFor(() => expect(approve).toBeEnabled());
    await userEvent.click(approve);
    await screen.findByText('۰ از ۳ — در حال ساخت');
    const unreachable: IpcError = { code: 'imageai.unreachable', params: {} };
    const missing: IpcError = { code: 'engine.missing', params: {} };
    const results = [
      makeResult('queued', { product_id: 'p1' }),
      // Its templates could not be used and were passed over; without one the picture needs the image service.
      makeResult('failed', {
        product_id: 'p1',
        kind: 'story',
        error: unreachable,
        failure: { step: 'photo', template_id: null, template_title: null, chosen: false },
        notes: ['template_passed:پاییزه'],
      }),
      makeResult('failed', { product_id: 'p2', error: missing, failure: { step: 'picture', template_id: 'tpl.w', template_title: 'زمستان', chosen: false } }),
    ];
    act(() => n.emit('catalog-make-progress', makeProgress('job-1', 'done', 3, 3, { text_calls: 2, results })));
    const line = await screen.findByText(/^۳ از ۳ — تمام شد/);
    expect(line).toHaveTextContent('۳ از ۳ — تمام شد؛ ۱ خروجی ساخته و در صف ارسال گذاشته شد — ۲ درخواست متنی — ۲ خروجی ساخته نشد');
    expect(line).not.toHaveTextContent('خروجی‌ها در صف ارسال‌اند');
    const failed = within(screen.getByRole('list', { name: 'خروجی‌های ساخته‌نشده' })).getAllByRole('listitem');
    expect(failed.map((li) => li.textContent)).toEqual([
      `کیف — استوری: ${errorText(unreachable)}مرحلهٔ «ساخت تصویر با پس‌زمینهٔ رنگ برند» بدون قالب انجام نشد.قالب «پاییزه» قابل استفاده نبود و کنار گذاشته شد.`,
      `کلاه — پست: ${errorText(missing)}مرحلهٔ «چیدن عکس و متن در قالب و ساخت تصویر روی همین رایانه» با قالب «زمستان» انجام نشد.`,
    ]);
    // The page has no template choice, so it never asks for one.
    expect(screen.getByRole('list', { name: 'خروجی‌های ساخته‌نشده' })).not.toHaveTextContent('قالب دیگری');
  });
});

describe('campaigns page recipe', () => {
  it('keeps the planned settings as a recipe, scheduled', async () => {
    const user = userEvent.setup();
    const n = native().on('recipe_save', recipeEntry('r1', 'کمپین هفتگی'));
    renderApp(n, '/campaigns');
    await screen.findByRole('region', { name: 'خط زمانی کمپین' });
    const box = screen.getByRole('group', { name: 'ذخیره به‌عنوان دستور' });
    await user.type(within(box).getByRole('textbox'), 'کمپین هفتگی');
    await user.click(within(box).getByRole('button', { name: 'ذخیره به‌عنوان دستور' }));
    await waitFor(() => expect(n.callsOf('recipe_save')).toHaveLength(1));
    expect(n.callsOf('recipe_save')[0]!.recipe).toEqual({
      title_fa: 'کمپین هفتگی',
      kinds: ['post', 'story'],
      scenario: null,
      answers: {},
      templates: {},
      backdrop: null,
      schedule: true,
      notes: '',
    });
  });
});
