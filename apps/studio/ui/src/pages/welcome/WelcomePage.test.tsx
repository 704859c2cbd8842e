import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { builtDuring } from '../../testing/built';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { formatDuration } from '../../widgets/elapsed';
import { dedupeProposals, shownAnswer, type OnboardingView, type QuestionView } from './WelcomePage';

const b1 = brand('b1', 'کافه');

const q = (id: string, kind: string, extra: Partial<QuestionView> = {}): QuestionView => ({
  id,
  scope: 'brand',
  kind,
  title_fa: `پرسش ${id}`,
  hint_fa: 'راهنما',
  options: [],
  max: 0,
  answer: '',
  state: 'open',
  suggest: '',
  ...extra,
});

const goal = q('goal', 'multi', {
  options: [
    { id: 'sales', title_fa: 'فروش بیشتر' },
    { id: 'known', title_fa: 'دیده شدن برند' },
  ],
});

function view(questions: QuestionView[]): OnboardingView {
  const count = (s: string) => questions.filter((x) => x.state === s).length;
  return { total: questions.length, answered: count('answered'), skipped: count('skipped'), open: count('open'), questions };
}

describe('welcome helpers', () => {
  it('shows choices by their titles and unknown ids as they are', () => {
    expect(shownAnswer({ ...goal, answer: 'sales,gone' })).toBe('فروش بیشتر، gone');
    expect(shownAnswer({ kind: 'text', options: [], answer: 'a,b' })).toBe('a,b');
  });
  it('drops repeated proposals and keeps four', () => {
    const p = (title: string, route: string) => ({ title, text: '', route });
    expect(dedupeProposals([p('a', '/x'), p('a', '/x'), p('a', '/y'), p('b', '/x'), p('c', '/z'), p('d', '/w')])).toEqual([
      p('a', '/x'),
      p('a', '/y'),
      p('b', '/x'),
      p('c', '/z'),
    ]);
  });
  it.each([
    [0, '۰ ثانیه'],
    [59, '۵۹ ثانیه'],
    [60, '۱ دقیقه'],
    [125, '۲ دقیقه و ۵ ثانیه'],
  ])('formatDuration(%d) is %s', (s, text) => expect(formatDuration(s)).toBe(text));
});

describe('welcome page', () => {
  builtDuring(['onboarding_view', 'onboarding_answer', 'onboarding_skip', '/welcome']);

  it('one proposal gets no accept-all; two do, and accepting stores both', async () => {
    const user = userEvent.setup();
    const one = view([q('business', 'text', { suggest: 'نان' }), q('audience', 'text')]);
    const n = signedInNative([b1], b1).on('onboarding_view', one);
    renderApp(n, '/welcome');
    expect(await screen.findByText('پرسش ۱ از ۲')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /همهٔ پیشنهاد‌ها درست است/ })).toBeNull();

    const two = view([q('business', 'text', { suggest: 'نان' }), q('audience', 'text', { suggest: 'همه' })]);
    n.on('onboarding_view', two).on('onboarding_answer', (args) =>
      view(two.questions.map((x) => (x.id === args.id || x.id === 'business' ? { ...x, state: 'answered', answer: String(args.value) } : x))),
    );
    renderApp(n, '/welcome');
    await user.click(await screen.findByRole('button', { name: 'همهٔ پیشنهاد‌ها درست است (۲)' }));
    expect(await screen.findByText('۲ پاسخ از روی اطلاعات برند ثبت شد؛ هر کدام را می‌توانید بعداً تغییر بدهید.')).toBeInTheDocument();
    expect(n.calls.filter((c) => c.command === 'onboarding_answer').map((c) => c.args)).toEqual([
      { id: 'business', value: 'نان' },
      { id: 'audience', value: 'همه' },
    ]);
  });

  it('unticking the only ticked option empties the answer and disables it', async () => {
    const user = userEvent.setup();
    renderApp(signedInNative([b1], b1).on('onboarding_view', view([goal])), '/welcome');
    const box = await screen.findByRole('checkbox', { name: 'فروش بیشتر' });
    const send = screen.getByRole('button', { name: 'ثبت پاسخ' });
    expect(send).toBeDisabled();
    await user.click(box);
    expect(send).toBeEnabled();
    await user.click(box);
    expect(send).toBeDisabled();
    expect(screen.getByText('اول پاسخ را بنویسید یا گزینه‌ای بزنید.')).toBeInTheDocument();
  });

  it('after the last open question the full list and the next step show', async () => {
    const user = userEvent.setup();
    const before = view([q('role', 'choice', { scope: 'person', options: [{ id: 'owner', title_fa: 'صاحب برند' }] }), q('business', 'text', { state: 'skipped' })]);
    const after = view([{ ...before.questions[0]!, state: 'answered', answer: 'owner' }, before.questions[1]!]);
    const n = signedInNative([b1], b1).on('onboarding_view', before).on('onboarding_answer', after);
    renderApp(n, '/welcome');
    expect(await screen.findByText(/فقط دربارهٔ خود شما/)).toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: 'صاحب برند' }));
    await user.click(screen.getByRole('button', { name: 'ثبت پاسخ' }));
    const list = await screen.findByRole('list', { name: 'پرسش‌ها' });
    await waitFor(() => expect(within(list).getAllByRole('listitem')).toHaveLength(2));
    expect(within(list).getByText('پاسخ شما: صاحب برند')).toBeInTheDocument();
    expect(within(list).getByText('رد شد.')).toBeInTheDocument();
    expect(await screen.findByRole('heading', { name: 'آشنایی تمام شد؛ قدم بعدی' })).toBeInTheDocument();
  });

  it('a refused answer shows why and keeps what was typed', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1).on('onboarding_view', view([q('website', 'url')])).fail('onboarding_answer', 'onboarding.invalid');
    renderApp(n, '/welcome');
    const field = await screen.findByRole('textbox', { name: 'پرسش website' });
    await user.type(field, 'localhost');
    await user.click(screen.getByRole('button', { name: 'ثبت پاسخ' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    expect(field).toHaveValue('localhost');
  });
});
