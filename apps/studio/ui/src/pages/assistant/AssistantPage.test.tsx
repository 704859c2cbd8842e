import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { planStep, planView } from '../../testing/assistant';
import type { FakeNative } from '../../testing/fakeNative';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { errorText } from '../../core/errors';
import { estimate } from '../../testing/workRecords';
import { formatPlanDuration, planSummaryLine, REQUEST_CHAR_LIMIT, type PagePlan } from './planText';

const b1 = brand('b1', 'برند یک');

const step = planStep;
const plan = (patch: Partial<PagePlan> = {}): PagePlan => planView([step('s1')], { intent: 'یک کپشن بنویسم', est_seconds: 30, ...patch });

function native(): FakeNative {
  return signedInNative([b1], b1).on('get_chat', []).on('save_chat', null).on('assistant_discard', null);
}

const box = () => screen.findByLabelText('درخواست شما');
const lastSaved = (n: FakeNative) => n.callsOf('save_chat').at(-1)?.messages as unknown[] | undefined;

describe('assistant page request box', () => {
  it.each([
    { length: REQUEST_CHAR_LIMIT, enabled: true },
    { length: REQUEST_CHAR_LIMIT + 1, enabled: false },
  ])('$length code points', async ({ length, enabled }) => {
    // Each "𝔸" is one code point but two UTF-16 units.
    renderApp(native(), `/assistant?ask=${encodeURIComponent('𝔸'.repeat(length))}`);
    await box();
    const button = screen.getByRole('button', { name: 'ساخت برنامه' });
    if (enabled) expect(button).toBeEnabled();
    else {
      expect(button).toBeDisabled();
      expect(screen.getByText('درخواست را کوتاه‌تر کنید.')).toBeInTheDocument();
    }
  });

  it('a request from the address fills the box without planning', async () => {
    const n = native();
    renderApp(n, '/assistant?ask=' + encodeURIComponent('کپشن بنویس'));
    expect(await box()).toHaveValue('کپشن بنویس');
    await waitFor(() => expect(n.callsOf('get_chat').length).toBeGreaterThan(0));
    expect(new Set(n.callsOf('get_chat').map((c) => c.sessionId))).toEqual(new Set(['brand-b1']));
    expect(n.callsOf('assistant_plan')).toEqual([]);
  });
});

describe('assistant page plans', () => {
  it('questions hide the run button until a re-plan, which adds no history line', async () => {
    const user = userEvent.setup();
    const asking = plan({ questions: [{ id: 'q1', text: 'کدام شبکه؟', options: ['اینستاگرام', 'تلگرام'] }] });
    let answer = asking;
    const n = native().on('assistant_plan', () => answer);
    renderApp(n, '/assistant');
    await user.type(await box(), 'کپشن{Enter}');
    expect(await screen.findByText('کدام شبکه؟')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'اجرای برنامه' })).not.toBeInTheDocument();
    const replan = screen.getByRole('button', { name: 'ساخت دوبارهٔ برنامه با پاسخ‌ها' });
    expect(replan).toBeDisabled();
    await user.click(screen.getByLabelText('تلگرام'));
    answer = plan();
    await user.click(replan);
    await screen.findByRole('button', { name: 'اجرای برنامه' });
    expect(n.callsOf('assistant_plan')[1]).toEqual({
      request: 'کپشن',
      answers: [{ question: 'کدام شبکه؟', answer: 'تلگرام' }],
    });
    expect(n.callsOf('assistant_discard')).toEqual([{ planId: 'p1' }]);
    expect(lastSaved(n)).toEqual([
      { role: 'user', content: 'کپشن' },
      { role: 'assistant', content: 'یک کپشن بنویسم' },
    ]);
  });

  it('a step that needs confirmation stops the run, then its button runs it', async () => {
    const user = userEvent.setup();
    const steps = [
      step('s1', { label_fa: 'افزودن به صف', needs_confirmation: true, args: { caption: 'متن پست', account_ids: ['a1'] } }),
    ];
    const n = native()
      .on('assistant_plan', plan({ steps }))
      .on('assistant_execute', (args) =>
        args.confirm === 's1'
          ? plan({ steps: [{ ...steps[0]!, state: 'done', writes: true, result: { kind: 'queued', post_id: 'x' } }], finished: true })
          : plan({ steps: [{ ...steps[0]!, state: 'awaiting_confirmation' }] }),
      );
    renderApp(n, '/assistant');
    await user.type(await box(), 'صف{Enter}');
    await user.click(await screen.findByRole('button', { name: 'اجرای برنامه' }));
    const confirm = await screen.findByRole('button', { name: 'تأیید و اجرای «افزودن به صف»' });
    expect(lastSaved(n)?.at(-1)).toEqual({ role: 'assistant', content: 'یک کپشن بنویسم — منتظر تأیید «افزودن به صف».' });
    // What is confirmed is shown before the confirmation.
    const args = screen.getByLabelText('آنچه تأیید می‌کنید');
    expect(within(args).getByText('متن پست')).toBeInTheDocument();
    expect(within(args).getByText('a1')).toBeInTheDocument();
    let reloads = 0;
    const onChange = () => reloads++;
    window.addEventListener('assistant-changed', onChange);
    await user.click(confirm);
    expect(await screen.findByText('به صف محلی اضافه شد.')).toBeInTheDocument();
    window.removeEventListener('assistant-changed', onChange);
    expect(reloads).toBe(1);
    expect(n.callsOf('assistant_execute')).toEqual([
      { planId: 'p1', confirm: null },
      { planId: 'p1', confirm: 's1' },
    ]);
    expect(screen.getByText('برنامه کامل اجرا شد.')).toBeInTheDocument();
    expect(lastSaved(n)?.at(-1)).toEqual({ role: 'assistant', content: 'یک کپشن بنویسم — ۱ گام انجام شد.' });
  });

  it('the confirmation names the account by its handle, the network and format, and the project by its title', async () => {
    const user = userEvent.setup();
    const project = '6f1c2b9e-6a0d-4c1e-9d1f-2f6b3f0c8a11';
    const withAccount = brand('b1', 'برند یک', { accounts: [{ id: 'a1', platform: 'instagram', label: '@brand.one', ready: true }] });
    const queueing = step('s1', {
      label_fa: 'افزودن به صف',
      needs_confirmation: true,
      state: 'awaiting_confirmation',
      args: { project_id: project, network: 'instagram', format: 'post', account_ids: ['a1', 'a9'] },
    });
    const n = signedInNative([withAccount], withAccount)
      .on('get_chat', [])
      .on('save_chat', null)
      .on('assistant_plan', plan({ steps: [queueing], assumptions: ['حساب اینستاگرام «@brand.one» استفاده می‌شود.'] }))
      .on('template_projects', [
        { project_id: project, template_id: 'autumn', title_fa: 'حراج پاییز', updated_at: 0, preview: null, available: true },
      ]);
    renderApp(n, '/assistant');
    await user.type(await box(), 'صف{Enter}');
    await screen.findByRole('button', { name: 'تأیید و اجرای «افزودن به صف»' });
    const values = () =>
      within(screen.getByLabelText('آنچه تأیید می‌کنید'))
        .getAllByRole('definition')
        .map((d) => d.textContent);
    // An account the brand does not list keeps its id.
    await waitFor(() => expect(values()).toEqual(['حراج پاییز', 'اینستاگرام', 'پست', '@brand.one، a9']));
    // The handle in the planner's sentence is a left-to-right run, its "@" before the name.
    expect(screen.getByText(/استفاده می‌شود/).textContent).toBe('حساب اینستاگرام «\u2066@brand.one\u2069» استفاده می‌شود.');
  });

  it('a caption an earlier step wrote is shown where the confirmed step takes it', async () => {
    const user = userEvent.setup();
    const steps = [
      step('s1', { label_fa: 'نوشتن کپشن' }),
      step('s2', { label_fa: 'افزودن به صف', needs_confirmation: true, args: { caption: { from_step: 's1' } } }),
    ];
    const n = native()
      .on('assistant_plan', plan({ steps }))
      .on('assistant_execute', () =>
        plan({
          steps: [
            { ...steps[0]!, state: 'done', result: { kind: 'caption', text: 'کپشن حراج پاییز', issues: [] } },
            { ...steps[1]!, state: 'awaiting_confirmation' },
          ],
        }),
      );
    renderApp(n, '/assistant');
    await user.type(await box(), 'صف{Enter}');
    await user.click(await screen.findByRole('button', { name: 'اجرای برنامه' }));
    await screen.findByRole('button', { name: 'تأیید و اجرای «افزودن به صف»' });
    const args = screen.getByLabelText('آنچه تأیید می‌کنید');
    expect(within(args).getByText('کپشن حراج پاییز')).toBeInTheDocument();
    expect(within(args).getByText('از نتیجهٔ گام ۱ «نوشتن کپشن»')).toBeInTheDocument();
    expect(within(args).queryByText(/from_step/)).not.toBeInTheDocument();
  });

  it('a cancelled slow plan never replaces the next one', async () => {
    const user = userEvent.setup();
    const n = native().hold('assistant_plan');
    renderApp(n, '/assistant');
    await user.type(await box(), 'اول{Enter}');
    await user.click(await screen.findByRole('button', { name: 'انصراف' }));
    expect(screen.getByRole('alert')).toHaveTextContent('کار رها شد؛');
    await user.type(screen.getByLabelText('درخواست شما'), 'دوم{Enter}');
    await waitFor(() => expect(n.pendingCalls('assistant_plan')).toHaveLength(2));
    await act(async () => n.resolveNext('assistant_plan', plan({ intent: 'برنامهٔ اول' })));
    await act(async () => n.resolveNext('assistant_plan', plan({ intent: 'برنامهٔ دوم' })));
    expect(await screen.findByRole('heading', { name: 'برنامهٔ دوم' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'برنامهٔ اول' })).not.toBeInTheDocument();
    const history = screen.getByRole('heading', { name: 'کار‌های پیشین' }).parentElement as HTMLElement;
    expect(within(history).queryByText(/برنامهٔ اول/)).not.toBeInTheDocument();
  });
});

describe('assistant page steps and checks', () => {
  it('marks the step that waits and the step that failed, and badges a step that needs confirmation', async () => {
    const user = userEvent.setup();
    const steps = [
      step('s1', { label_fa: 'نوشتن', state: 'done', result: { kind: 'caption', text: 'کپشن', issues: [] } }),
      step('s2', { label_fa: 'ساخت تصویر', state: 'failed', error: { code: 'assistant.plan_invalid', params: {} } }),
      step('s3', { label_fa: 'افزودن به صف', needs_confirmation: true, state: 'awaiting_confirmation' }),
      step('s4', { label_fa: 'فرستادن' }),
    ];
    const n = native().on('assistant_plan', plan({ steps }));
    renderApp(n, '/assistant');
    await user.type(await box(), 'صف{Enter}');
    const list = (await screen.findByText('افزودن به صف')).closest('ol') as HTMLElement;
    const rows = within(list).getAllByRole('listitem');
    expect(rows.map((li) => [li.firstChild?.textContent, li.className])).toEqual([
      ['نوشتن', 'step'],
      ['ساخت تصویر', 'step stepFailed'],
      ['افزودن به صف', 'step stepWaiting'],
      ['فرستادن', 'step'],
    ]);
    expect(within(rows[1]!).getByText(errorText({ code: 'assistant.plan_invalid', params: {} }))).toHaveClass('error');
    expect(within(rows[2]!).getByText('نیاز به تأیید شما')).toHaveClass('badge', 'badgeWarn');
  });

  it('a re-planned plan is checked afresh, so a refusal still blocks its run', async () => {
    const user = userEvent.setup();
    const work = { kind: 'local_images', units: 1 };
    const refused = estimate({ allowed: false, permission: { ok: false, code: 'denied', message: '' } });
    const asking = plan({ work, questions: [{ id: 'q1', text: 'کدام شبکه؟', options: ['اینستاگرام', 'تلگرام'] }] });
    let answer = asking;
    const n = native()
      .on('assistant_plan', () => answer)
      .on('work_estimate', refused);
    renderApp(n, '/assistant');
    await user.type(await box(), 'عکس{Enter}');
    await user.click(await screen.findByLabelText('تلگرام'));
    await waitFor(() => expect(n.callsOf('work_estimate').length).toBeGreaterThan(0));
    const asked = n.callsOf('work_estimate').length;
    answer = plan({ work, plan_id: 'p2' });
    await user.click(screen.getByRole('button', { name: 'ساخت دوبارهٔ برنامه با پاسخ‌ها' }));
    const run = await screen.findByRole('button', { name: 'اجرای برنامه' });
    await waitFor(() => expect(n.callsOf('work_estimate').length).toBeGreaterThan(asked));
    await waitFor(() => expect(run).toBeDisabled());
    expect(run).toHaveAccessibleDescription('این برنامه الان نمی‌تواند شروع شود؛ دلیلش در «پیش از شروع» بالاست.');
  });
});

describe('assistant page words', () => {
  it.each([
    [30, '۳۰ ثانیه'],
    [0.2, '۱ ثانیه'],
    [150, '۳ دقیقه'],
    [89, '۱ دقیقه'],
    [90, '۲ دقیقه'],
  ])('%s s reads %s', (seconds, text) => {
    expect(formatPlanDuration(seconds)).toBe(text);
  });

  it.each<[Partial<PagePlan>, string]>([
    [{ steps: [step('a', { state: 'done' }), step('b', { state: 'failed', label_fa: 'ساخت' })], finished: true }, 'ه — گام «ساخت» انجام نشد.'],
    [{ steps: [step('a', { state: 'done' }), step('b', { state: 'done' })], finished: true }, 'ه — ۲ گام انجام شد.'],
    [{ steps: [step('a', { state: 'awaiting_review', label_fa: 'بازبینی' })] }, 'ه — منتظر تأیید «بازبینی».'],
    [{ steps: [step('a')] }, 'ه'],
  ])('summary line %#', (patch, line) => {
    expect(planSummaryLine(plan({ intent: 'ه', ...patch }))).toBe(line);
  });
});
