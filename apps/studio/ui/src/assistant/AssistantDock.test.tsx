import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../testing/fakeNative';
import { AssistantDock } from './AssistantDock';
import { StepArgs } from './StepArgs';
import { LongWaitNote, SLOW_TEXT, STUCK_TEXT, type WaitPhase } from './LongWaitNote';
import { ASSISTANT_CHANGED, PageAssistantProvider, usePageAssistant } from './pageContext';
import { resultSummary, type AssistantPlan, type PlanStep, type ResultRecord } from './plan';
import { planStep, planView } from '../testing/assistant';

const step = planStep;
const plan = planView;

/** A page with two text fields and a button whose answer the test chooses. */
function FormPage({ press }: { press: () => boolean | string }) {
  const [values, setValues] = useState({ caption: 'قدیمی', title: 'عنوان قدیم' });
  usePageAssistant({
    page: 'direct_post',
    title: 'پست مستقیم',
    fields: [
      { id: 'caption', label: 'کپشن', value: values.caption, elementId: 'f-caption' },
      { id: 'title', label: 'عنوان', value: values.title, elementId: 'f-title' },
    ],
    actions: [{ id: 'queue', label: 'افزودن به صف' }],
    fill: (id, text) => {
      if (id !== 'caption' && id !== 'title') return false;
      setValues((v) => ({ ...v, [id]: text }));
      return true;
    },
    press,
  });
  return (
    <div>
      <input id="f-caption" aria-label="کپشن" readOnly value={values.caption} />
      <input id="f-title" aria-label="عنوان" readOnly value={values.title} />
    </div>
  );
}

function mount(n: FakeNative, press: () => boolean | string = () => true) {
  n.install();
  return render(
    <MemoryRouter>
      <PageAssistantProvider>
        <FormPage press={press} />
        <AssistantDock open onClose={() => {}} />
      </PageAssistantProvider>
    </MemoryRouter>,
  );
}

/**
 * A native side whose `assistant_execute` moves every page step the page reported on to "done" or
 * "failed", and starts with `first` as the run's first answer.
 */
function executing(first: AssistantPlan): FakeNative {
  let current = first;
  return new FakeNative()
    .on('assistant_plan', plan(first.steps.map((s) => ({ ...s, state: 'pending' }))))
    .on('assistant_discard', null)
    .on('assistant_execute', (args) => {
      if (args.pageDone || args.pageFailed) {
        const id = (args.pageDone ?? args.pageFailed) as string;
        current = {
          ...current,
          steps: current.steps.map((s) => (s.id === id ? { ...s, state: args.pageDone ? 'done' : 'failed' } : s)),
        };
      }
      return current;
    });
}

async function planAndRun(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText('چه کاری انجام شود؟'), 'کپشن را بنویس');
  await user.click(screen.getByRole('button', { name: 'ساخت برنامه' }));
  await user.click(await screen.findByRole('button', { name: 'اجرا' }));
}

const stepLine = (label: string) => screen.getByText(label).closest('li') as HTMLElement;

describe('assistant dock page steps', () => {
  it.each([
    {
      what: 'a fill of a field the page no longer has',
      action: { kind: 'fill' as const, field: 'gone', value: 'x' },
      press: () => true,
      label: 'گام s1',
      shown: null,
    },
    {
      what: 'a press the page answers with a text',
      action: { kind: 'press' as const, action: 'queue' },
      press: () => 'کپشن خالی است',
      label: 'زدن «افزودن به صف»',
      shown: 'کپشن خالی است',
    },
  ])('$what is reported failed', async ({ action, press, label, shown }) => {
    const user = userEvent.setup();
    const n = executing(plan([step('s1', { state: 'page', action })]));
    mount(n, press);
    await planAndRun(user);
    await waitFor(() => expect(within(stepLine(label)).getByText('انجام نشد')).toBeInTheDocument());
    const calls = n.callsOf('assistant_execute');
    expect(calls[1]).toMatchObject({ planId: 'p1', confirm: null, pageDone: null, pageFailed: 's1' });
    if (shown) expect(within(stepLine(label)).getByText(shown)).toBeInTheDocument();
  });

  it('two fills, then two undos, leave both fields as they were', async () => {
    const user = userEvent.setup();
    const n = executing(
      plan([
        step('s1', { state: 'page', action: { kind: 'fill', field: 'caption', value: 'کپشن تازه' } }),
        step('s2', { state: 'page', action: { kind: 'fill', field: 'title', value: 'عنوان تازه' } }),
      ]),
    );
    mount(n);
    await planAndRun(user);
    await waitFor(() => expect(screen.getByLabelText('عنوان')).toHaveValue('عنوان تازه'), { timeout: 3000 });
    expect(screen.getByLabelText('کپشن')).toHaveValue('کپشن تازه');
    expect(n.callsOf('assistant_execute').map((c) => c.pageDone)).toEqual([null, 's1', 's2']);
    expect(within(stepLine('پر کردن «کپشن»')).getByText('انجام شد')).toBeInTheDocument();
    const undo = await screen.findByRole('button', { name: 'برگرداندن آخرین تغییر' });
    await user.click(undo);
    expect(screen.getByLabelText('عنوان')).toHaveValue('عنوان قدیم');
    await user.click(screen.getByRole('button', { name: 'برگرداندن آخرین تغییر' }));
    expect(screen.getByLabelText('کپشن')).toHaveValue('قدیمی');
    expect(screen.queryByRole('button', { name: 'برگرداندن آخرین تغییر' })).not.toBeInTheDocument();
  });

  it('a writing step that is done tells listening pages to reload', async () => {
    const user = userEvent.setup();
    const n = executing(plan([step('s1', { state: 'done', writes: true, result: { kind: 'finding_kept', id: 'f' } })]));
    let reloads = 0;
    const onChange = () => reloads++;
    window.addEventListener(ASSISTANT_CHANGED, onChange);
    mount(n);
    await planAndRun(user);
    expect(await screen.findByText('یافته نگه داشته شد')).toBeInTheDocument();
    window.removeEventListener(ASSISTANT_CHANGED, onChange);
    expect(reloads).toBe(1);
  });
});

describe('assistant dock planning', () => {
  it('sends the request, no answers and the page snapshot', async () => {
    const user = userEvent.setup();
    const n = executing(plan([step('s1')]));
    mount(n);
    expect(screen.getByText('اول بنویسید چه کاری انجام شود.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ساخت برنامه' })).toBeDisabled();
    expect(screen.getByLabelText('چه کاری انجام شود؟')).toHaveAttribute(
      'placeholder',
      'مثلاً: کپشن را برای مانتوی کتان تابستانه بنویس',
    );
    await user.type(screen.getByLabelText('چه کاری انجام شود؟'), 'کپشن');
    await user.click(screen.getByRole('button', { name: 'ساخت برنامه' }));
    await screen.findByRole('button', { name: 'اجرا' });
    const [call] = n.callsOf('assistant_plan');
    expect(call).toMatchObject({ request: 'کپشن', answers: [] });
    expect(call!.page).toMatchObject({ page: 'direct_post', title: 'پست مستقیم', summary: '' });
  });

  it('after a cancel the late plan is not shown', async () => {
    const user = userEvent.setup();
    const n = executing(plan([step('s1')])).hold('assistant_plan');
    mount(n);
    await user.type(screen.getByLabelText('چه کاری انجام شود؟'), 'کپشن');
    await user.click(screen.getByRole('button', { name: 'ساخت برنامه' }));
    await user.click(await screen.findByRole('button', { name: 'انصراف' }));
    expect(screen.getByText(/کار رها شد؛/)).toBeInTheDocument();
    await act(async () => n.resolveNext('assistant_plan', plan([step('s1')])));
    expect(screen.queryByRole('region', { name: 'برنامهٔ دستیار' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ساخت برنامه' })).toBeEnabled();
  });

  it('a step awaiting confirmation shows what is confirmed, and reject discards the plan', async () => {
    const user = userEvent.setup();
    const waiting = plan([
      step('s1', { state: 'awaiting_confirmation', label_fa: 'افزودن به صف', args: { caption: 'متن پست', accounts: ['a1'] } }),
    ]);
    const n = new FakeNative().on('assistant_plan', waiting).on('assistant_discard', null).on('assistant_execute', waiting);
    mount(n);
    await user.type(screen.getByLabelText('چه کاری انجام شود؟'), 'صف');
    await user.click(screen.getByRole('button', { name: 'ساخت برنامه' }));
    const confirm = await screen.findByRole('button', { name: 'تأیید «افزودن به صف»' });
    const args = screen.getByLabelText('آنچه تأیید می‌کنید');
    expect(within(args).getByText('متن پست')).toBeInTheDocument();
    expect(within(args).getByText('a1')).toBeInTheDocument();
    expect(within(args).getByText('کپشن')).toBeInTheDocument();
    expect(within(args).queryByText('caption')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'اجرا' })).not.toBeInTheDocument();
    await user.click(confirm);
    await waitFor(() => expect(n.callsOf('assistant_execute')[0]).toMatchObject({ confirm: 's1' }));
    await user.click(screen.getByRole('button', { name: 'رد برنامه' }));
    expect(n.callsOf('assistant_discard')).toEqual([{ planId: 'p1' }]);
    expect(screen.queryByRole('region', { name: 'برنامهٔ دستیار' })).not.toBeInTheDocument();
  });
});

describe('what a step asks to confirm', () => {
  const caption = (patch: Partial<PlanStep> = {}) =>
    step('s1', {
      label_fa: 'نوشتن کپشن',
      state: 'done',
      result: { kind: 'caption', text: 'حراج پاییز\nتا جمعه', issues: [] },
      ...patch,
    });
  const argsLines = () =>
    within(screen.getByLabelText('آنچه تأیید می‌کنید'))
      .getAllByRole('definition')
      .map((d) => d.textContent);

  it.each<{ name: string; steps: PlanStep[]; args: unknown; lines: string[] }>([
    {
      name: 'a caption taken from a done step shows its text and the step',
      steps: [caption()],
      args: { caption: { from_step: 's1' }, account_ids: ['a1'] },
      lines: ['حراج پاییز\nتا جمعه', 'از نتیجهٔ گام ۱ «نوشتن کپشن»', 'a1'],
    },
    {
      name: 'the step is named by its place in the plan',
      steps: [step('s1'), caption({ id: 's2' })],
      args: { caption: { from_step: 's2' } },
      lines: ['حراج پاییز\nتا جمعه', 'از نتیجهٔ گام ۲ «نوشتن کپشن»'],
    },
    {
      name: 'a step not done yet is named, and said to come',
      steps: [caption({ state: 'pending', result: undefined })],
      args: { caption: { from_step: 's1' } },
      lines: ['نتیجهٔ گام ۱ «نوشتن کپشن»، پس از انجام آن'],
    },
    {
      name: 'a step missing from the plan leaves the reference',
      steps: [caption()],
      args: { caption: { from_step: 's7' } },
      lines: ['از گام: s7'],
    },
    {
      name: 'a result with no caption text names the step',
      steps: [caption({ result: { kind: 'queued', post_id: 'x' } })],
      args: { caption: { from_step: 's1' } },
      lines: ['نتیجهٔ گام ۱ «نوشتن کپشن»'],
    },
    {
      name: 'a fact of a saved contact is not a caption and stays as written',
      steps: [caption()],
      args: { value: { from_step: 's1', fact: 'phone' } },
      lines: ['از گام: s1؛ نکته: phone'],
    },
    {
      name: 'a plain step name stays as written',
      steps: [caption()],
      args: { from_step: 's1', count: 2 },
      lines: ['s1', '۲'],
    },
    {
      name: 'values read as a person reads them',
      steps: [step('s1', { state: 'done', result: { kind: 'templates', items: [{ template_id: 'tpl-9', title_fa: 'حراج پاییز', formats: [], places: [], has_photo_place: false }] } })],
      args: {
        template_id: 'tpl-9',
        due_date: '2026-03-21',
        in_stock: true,
        hidden: false,
        price: 12.5,
        limit: 1200,
        kind: 'story',
        product_ids: ['p1', 'p2'],
        tag: [],
      },
      lines: ['حراج پاییز', '۱ فروردین ۱۴۰۵', 'بله', 'خیر', '۱۲٫۵', '۱٬۲۰۰', 'استوری', 'p1، p2', '—'],
    },
    {
      name: 'a network and a format by their names, an unknown network by its id',
      steps: [],
      args: { network: 'instagram', format: 'post', more: { network: 'mastodon', format: 'instagram/story' } },
      lines: ['اینستاگرام', 'پست', 'شبکه: mastodon؛ قالب انتشار: اینستاگرام (استوری)'],
    },
    {
      name: 'a project by the title an earlier step gave it; one no step or list names by its id',
      steps: [step('s1', { state: 'done', result: { kind: 'project', project_id: 'p-7', title_fa: 'حراج پاییز', slots: [], formats: [], preview: null } })],
      args: { project_id: 'p-7', more: { project_id: 'p-8' } },
      lines: ['حراج پاییز', 'پروژه: p-8'],
    },
    {
      name: 'a path keeps its Persian folders in order',
      steps: [],
      args: { folder: '/home/mina/عکس‌ها/پاییز' },
      lines: ['\u2066/home/mina/\u2066عکس‌ها\u2069/\u2066پاییز\u2069\u2069'],
    },
    {
      name: 'a template no step listed shows its id',
      steps: [],
      args: { template_id: 'tpl-404' },
      lines: ['tpl-404'],
    },
  ])('$name', ({ steps, args, lines }) => {
    render(<StepArgs args={args} steps={steps} />);
    expect(argsLines()).toEqual(lines);
  });

  it('names each argument in Persian, and an unknown name as it is', () => {
    render(<StepArgs args={{ caption: 'x', account_ids: ['a'], schedule: '2026-03-21T10:30:00Z', zzz_new: 1 }} />);
    const terms = within(screen.getByLabelText('آنچه تأیید می‌کنید'))
      .getAllByRole('term')
      .map((d) => d.textContent);
    expect(terms).toEqual(['کپشن', 'حساب‌ها', 'زمان انتشار', 'zzz_new']);
    expect(argsLines()[2]).toMatch(/۱۴۰۵/);
  });

  it('the dock shows the caption an earlier step wrote under the confirmation', async () => {
    const user = userEvent.setup();
    const waiting = plan([
      step('s1', { state: 'done', label_fa: 'نوشتن کپشن', result: { kind: 'caption', text: 'کپشن حراج', issues: [] } }),
      step('s2', { state: 'awaiting_confirmation', label_fa: 'افزودن به صف', args: { caption: { from_step: 's1' } } }),
    ]);
    mount(new FakeNative().on('assistant_plan', waiting).on('assistant_discard', null));
    await user.type(screen.getByLabelText('چه کاری انجام شود؟'), 'صف');
    await user.click(screen.getByRole('button', { name: 'ساخت برنامه' }));
    await screen.findByRole('button', { name: 'تأیید «افزودن به صف»' });
    expect(argsLines()).toEqual(['کپشن حراج', 'از نتیجهٔ گام ۱ «نوشتن کپشن»']);
  });
});

describe('assistant dock tabs', () => {
  it('arrow keys switch between the secretary and the command tab', async () => {
    const user = userEvent.setup();
    mount(executing(plan([])).fail('secretary_view', 'auth.brand_unavailable'));
    const command = screen.getByRole('tab', { name: 'دستور' });
    expect(command).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tab', { name: 'منشی' })).toHaveAttribute('tabindex', '-1');
    command.focus();
    await user.keyboard('{ArrowLeft}');
    expect(screen.getByRole('tab', { name: 'منشی' })).toHaveFocus();
    expect(screen.getByRole('tab', { name: 'منشی' })).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{ArrowRight}');
    expect(screen.getByRole('tab', { name: 'دستور' })).toHaveFocus();
  });
});

describe('long-wait note', () => {
  it.each<{ phase: WaitPhase; seconds: number; late: string | null; time: string }>([
    { phase: 'plan', seconds: 59, late: null, time: '۵۹ ثانیه' },
    { phase: 'plan', seconds: 61, late: SLOW_TEXT, time: '۱ دقیقه و ۱ ثانیه' },
    { phase: 'plan', seconds: 150, late: STUCK_TEXT, time: '۲ دقیقه و ۳۰ ثانیه' },
    { phase: 'run', seconds: 179, late: null, time: '۲ دقیقه و ۵۹ ثانیه' },
    { phase: 'run', seconds: 180, late: SLOW_TEXT, time: '۳ دقیقه' },
    { phase: 'run', seconds: 600, late: STUCK_TEXT, time: '۱۰ دقیقه' },
  ])('$phase after $seconds s', ({ phase, seconds, late, time }) => {
    render(<LongWaitNote phase={phase} seconds={seconds} onCancel={() => {}} />);
    const note = screen.getByRole('status');
    expect(note).toHaveTextContent(`${time} گذشته است.`);
    for (const text of [SLOW_TEXT, STUCK_TEXT]) {
      if (text === late) expect(note).toHaveTextContent(text);
      else expect(note).not.toHaveTextContent(text);
    }
  });
});

describe('step result summaries', () => {
  // The readers take a result member by member: partial and odd records are read too.
  it.each<[ResultRecord, string]>([
    [{ kind: 'web_page', page: { title: 'درباره' } }, 'خوانده شد: «درباره»'],
    [{ kind: 'web_page', page: { title: '' } }, 'صفحه خوانده شد'],
    [{ kind: 'research', research: { competitors: [1, 2], findings: [] } }, '۲ رقیب و ۰ یافته'],
    [{ kind: 'brain_status', held: true, notes_open: 3 }, 'وضع مغز خوانده شد؛ مدیر برنامه آن را روی «فقط پیشنهاد» نگه داشته است؛ ۳ یادداشت منتظر یک نفر است'],
    [{ kind: 'brain_status', held: false, notes_open: 0 }, 'وضع مغز تصمیم‌گیر خوانده شد'],
    [{ kind: 'brain_scenarios', ready: false, steps: [{ ok: true }, { ok: false }], tried: null }, 'آمادگی مغز خوانده شد؛ ۱ مورد مانده است'],
    [{ kind: 'web_pages', pages: [{ page: {} }, { page: null, error: 'web.unreachable' }] }, '۱ صفحه خوانده شد'],
    [{ kind: 'contact_saved', written: [] }, 'چیزی در دفتر برند نوشته نشد'],
    [{ kind: 'contact_saved', written: ['phone', 'logo', 'colors'] }, 'ذخیره شد؛ لوگو و رنگ‌ها هم برای برند گذاشته شد'],
    [{ kind: 'contact_saved', written: ['phone', 'logo_failed'] }, 'ذخیره شد؛ لوگوی سایت خوانده نشد'],
    [{ kind: 'search_results', query: 'مانتو', hits: [{}] }, '۱ نتیجه برای «مانتو»'],
    [{ kind: 'templates', items: [] }, ''],
  ])('%j', (result, summary) => {
    expect(resultSummary(result)).toBe(summary);
  });
});
