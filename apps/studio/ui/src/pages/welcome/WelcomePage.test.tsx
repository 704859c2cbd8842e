import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { formatDuration } from '../../widgets/elapsed';
import type { SiteFactRow } from '../../assistant/SiteFactsSheet';
import { autofill, brandFacts, brandIdentity, libraryAdded, libraryOverview, secretaryItem, secretaryView } from '../../testing/welcome';
import {
  appliedFactsText,
  dedupeProposals,
  filledText,
  secretaryProposals,
  shownAnswer,
  type OnboardingView,
  type QuestionView,
} from './WelcomePage';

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
  return { total: questions.length, answered: count('answered'), skipped: count('skipped'), open: count('open'), offer: false, questions };
}

const suggestion = secretaryItem;

describe('welcome helpers', () => {
  it.each([
    ['none', [], []],
    ['profile, lesson and routeless ones left out', [suggestion('a', 'profile', '/welcome'), suggestion('b', 'lesson', '/learn'), suggestion('c', 'send', '')], []],
    ['a page the studio lacks left out', [suggestion('a', 'occasion', '/nowhere'), suggestion('b', 'send', '/queue')], ['b']],
    ['the first two kept', [suggestion('a', 'send', '/queue'), suggestion('b', 'lesson', '/learn'), suggestion('c', 'drafts', '/queue'), suggestion('d', 'photos', '/catalog')], ['a', 'c']],
  ])('secretary proposals: %s', (_, list, ids) =>
    expect(secretaryProposals(list)).toEqual(
      ids.map((id) => ({ title: `پیشنهاد ${id}`, text: `شرح ${id}`, route: list.find((s) => s.id === id)!.route })),
    ),
  );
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
    [[], 'چیزی تازه برای نوشتن نبود.'],
    [['name'], 'آنچه تیک زدید ذخیره شد.'],
    [['colors', 'logo'], 'آنچه تیک زدید ذخیره شد؛ لوگو هم برای برند گذاشته شد؛ رنگ‌ها هم در هویت برند نشست.'],
    [['logo_failed'], 'آنچه تیک زدید ذخیره شد. لوگوی سایت خوانده نشد (فرمتش را نمی‌شود کشید)؛ فایلش را در صفحهٔ «هویت برند» انتخاب کنید.'],
  ])('applying %j says %s', (words, text) => expect(appliedFactsText(words)).toBe(text));
  it('names what the autofill filled, an unknown field by its name', () => {
    expect(filledText([])).toBe('');
    expect(filledText([{ section: 'voice', field: 'persona' }, { section: 'commerce', field: 'hours' }])).toBe(
      'اطلاعاتی که از پیش در پلمورا و استودیو بود در دفتر برند گذاشته شد (۲ مورد: توضیح برند، hours). نیازی نیست دوباره بنویسید.',
    );
  });
  it.each([
    [0, '۰ ثانیه'],
    [59, '۵۹ ثانیه'],
    [60, '۱ دقیقه'],
    [125, '۲ دقیقه و ۵ ثانیه'],
  ])('formatDuration(%d) is %s', (s, text) => expect(formatDuration(s)).toBe(text));
});

describe('welcome page', () => {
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

  it('the next steps join the studio checks and the secretary, each once', async () => {
    const done = view([q('business', 'text', { state: 'answered', answer: 'نان' })]);
    const n = signedInNative([b1], b1)
      .on('onboarding_view', done)
      .on('library_overview', libraryOverview())
      .on('get_brand_identity', brandIdentity('logo.png'))
      .fail('brand_book_get', 'workspace.unavailable')
      .on(
        'secretary_view',
        secretaryView([
          suggestion('lib', 'library', '/library', 'عکس‌های کار را به کتابخانه اضافه کنید'),
          suggestion('who', 'profile', '/welcome'),
          suggestion('send', 'send', '/queue'),
          suggestion('photos', 'photos', '/catalog'),
        ]),
      );
    renderApp(n, '/welcome');
    const list = await screen.findByRole('list', { name: 'کار‌های پیشنهادی' });
    await waitFor(() => expect(within(list).getAllByRole('listitem')).toHaveLength(2));
    const items = within(list).getAllByRole('listitem');
    expect(items.map((li) => li.querySelector('b')?.textContent)).toEqual(['عکس‌های کار را به کتابخانه اضافه کنید', 'پیشنهاد send']);
    await userEvent.click(within(items[1]!).getByRole('button', { name: 'برویم' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'صف ارسال' })).toBeInTheDocument();
  });

  it('a folder answer adds the folder to the library and says how many photos came', async () => {
    const user = userEvent.setup();
    const folder = q('folder', 'folder');
    const n = signedInNative([b1], b1)
      .on('onboarding_view', view([folder, q('audience', 'text')]))
      .on('plugin:dialog|open', '/home/me/shoot')
      .on('add_allowed_folder', null)
      .on('library_add', libraryAdded(12, 2))
      .on('onboarding_answer', view([{ ...folder, state: 'answered', answer: '/home/me/shoot' }, q('audience', 'text')]));
    renderApp(n, '/welcome');
    await user.click(await screen.findByRole('button', { name: 'انتخاب پوشه و ساخت اولین کار' }));
    expect(await screen.findByText('۱۲ عکس به کتابخانهٔ کار آمد؛ ۲ تصویر شبیه اسکرین‌شات کنار ماند.')).toBeInTheDocument();
    expect(n.callsOf('add_allowed_folder')).toEqual([{ path: '/home/me/shoot', name: 'shoot' }]);
    expect(n.callsOf('onboarding_answer')).toEqual([{ id: 'folder', value: '/home/me/shoot' }]);
  });

  it('a refused answer shows why and keeps what was typed', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1).on('onboarding_view', view([q('website', 'url')])).fail('onboarding_answer', 'onboarding.invalid');
    renderApp(n, '/welcome');
    const field = await screen.findByRole('textbox', { name: 'پرسش website' });
    await user.type(field, 'localhost');
    await user.click(screen.getByRole('button', { name: 'ثبت و خواندن سایت' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    expect(field).toHaveValue('localhost');
    expect(n.callsOf('web_brand_facts')).toEqual([]);
  });
});

describe('the brand site on the welcome page', () => {

  const row = (id: string, writes = true): SiteFactRow => ({
    id,
    kind: id,
    label_fa: `مورد ${id}`,
    value: 'v',
    shown: 'v',
    how: 'از پانویس',
    source: 'https://brand.test/',
    already: false,
    current: '',
    writes,
    checked: true,
  });
  const site = view([q('website', 'url'), q('audience', 'text')]);
  const stored = view([{ ...site.questions[0]!, state: 'answered', answer: 'https://brand.test' }, site.questions[1]!]);

  it('an address answered is read at once as the brand\'s own site; the ticked facts are applied', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1)
      .on('onboarding_view', site)
      .on('onboarding_answer', stored)
      .on('web_brand_facts', brandFacts('tok1', { rows: [row('phone'), row('logo')], pages: ['https://brand.test/'] }))
      .on('brand_contact_apply', ['logo']);
    renderApp(n, '/welcome');
    expect(await screen.findByText(/با «ثبت و خواندن سایت» اجازه می‌دهید/)).toBeInTheDocument();
    await user.type(screen.getByRole('textbox', { name: 'پرسش website' }), 'brand.test');
    await user.click(screen.getByRole('button', { name: 'ثبت و خواندن سایت' }));
    await user.click(await screen.findByRole('checkbox', { name: 'مورد phone' }));
    expect(n.callsOf('web_brand_facts')).toEqual([{ url: 'https://brand.test', ownSite: true }]);
    n.on('onboarding_view', stored);
    const reads = n.callsOf('onboarding_view').length;
    await user.click(screen.getByRole('button', { name: /ذخیره در دفتر برند/ }));
    expect(await screen.findByText('آنچه تیک زدید ذخیره شد؛ لوگو هم برای برند گذاشته شد.')).toBeInTheDocument();
    expect(n.callsOf('brand_contact_apply')).toEqual([{ token: 'tok1', selection: ['logo'] }]);
    expect(screen.queryByRole('checkbox', { name: 'مورد logo' })).toBeNull();
    await waitFor(() => expect(n.callsOf('onboarding_view')).toHaveLength(reads + 1));
  });

  it('a failed read shows its error while the answer stays; the answered address can be read again', async () => {
    const user = userEvent.setup();
    const n = signedInNative([b1], b1).on('onboarding_view', view([...stored.questions.slice(0, 1)])).fail('web_brand_facts', 'web.timeout');
    renderApp(n, '/welcome');
    await user.click(await screen.findByRole('button', { name: 'خواندن این سایت و پیشنهاد اطلاعات' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(screen.getByText('پاسخ شما: https://brand.test')).toBeInTheDocument();
    n.on('web_brand_facts', brandFacts('tok2'));
    await user.click(screen.getByRole('button', { name: 'خواندن این سایت و پیشنهاد اطلاعات' }));
    expect(await screen.findByText(/چیزی از اطلاعات تماس یا برند در این سایت پیدا نشد/)).toBeInTheDocument();
    expect(n.callsOf('web_brand_facts')).toEqual([
      { url: 'https://brand.test', ownSite: true },
      { url: 'https://brand.test', ownSite: true },
    ]);
  });

  it('the website the autofill found fills the empty address', async () => {
    const n = signedInNative([b1], b1)
      .on('onboarding_view', site)
      .on('brand_book_autofill', autofill(['commerce.website'], 'https://found.test'));
    renderApp(n, '/welcome');
    expect(await screen.findByText(/\(۱ مورد: سایت\)/)).toBeInTheDocument();
    const field = screen.getByRole('textbox', { name: 'پرسش website' });
    await waitFor(() => expect(field).toHaveValue('https://found.test'));
  });

  it('a website the autofill finds after the person typed leaves the typed address', async () => {
    const user = userEvent.setup();
    const held = signedInNative([b1], b1).on('onboarding_view', site).hold('brand_book_autofill');
    renderApp(held, '/welcome');
    const typed = await screen.findByRole('textbox', { name: 'پرسش website' });
    await user.type(typed, 'mine.test');
    held.resolveNext('brand_book_autofill', autofill(['voice.persona'], 'https://found.test'));
    expect(await screen.findByText(/\(۱ مورد: توضیح برند\)/)).toBeInTheDocument();
    expect(typed).toHaveValue('mine.test');
  });
});
