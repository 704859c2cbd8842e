import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { err, type FakeNative } from '../../testing/fakeNative';
import { AppProbe, appNow, brand, renderApp, signedInNative, visitedPaths } from '../../testing/render';
import { libraryProgress, projectView } from '../../testing/templates';
import { LIBRARY_FOLDER_UNREADABLE_TEXT } from '../curation/useLibraryJob';
import { placesText } from '../template-project/project';
import { accessView, nativeBrand } from '../../testing/workRecords';
import {
  applyDownloadEvent,
  matchesFilters,
  percent,
  percentText,
  publishCounter,
  readDownloadEvent,
  stageLabel,
  stateLine,
  type TemplateItem,
} from './templates';

const b1 = brand('b1', 'کافه');

const item = (id: string, extra: Partial<TemplateItem> = {}): TemplateItem => ({
  template_id: id,
  title_fa: `قالب ${id}`,
  name: '',
  tags: [],
  formats: ['post_4x5'],
  suggested: false,
  state: 'available',
  revision: 2,
  installed_revision: null,
  source_bytes: 3 * 1048576,
  reference: null,
  library: false,
  local: false,
  downloading: false,
  rank: 0,
  photo_place: false,
  ...extra,
});

const event = (extra: Record<string, unknown> = {}) => ({ job_id: 'j1', template_id: 't1', stage: 'source', done: 10, total: 40, error: null, ...extra });

describe('download events', () => {
  it.each([
    ['not an object', 'text'],
    ['an array', [event()]],
    ['an empty job id', event({ job_id: '' })],
    ['a template id over 100 characters', event({ template_id: 'x'.repeat(101) })],
    ['an unknown stage', event({ stage: 'paused' })],
    ['a negative count', event({ done: -1 })],
    ['a fraction', event({ total: 1.5 })],
    ['an error that is a text', event({ stage: 'failed', error: 'boom' })],
  ])('ignores %s', (_name, payload) => expect(readDownloadEvent(payload)).toBeNull());

  it('normalises the error record of a failed stage', () => {
    expect(readDownloadEvent(event({ stage: 'failed', error: { code: 'template.changed', params: {} } }))!.error).toEqual({ code: 'template.changed', params: {} });
    expect(readDownloadEvent(event({ stage: 'failed', error: { code: 'nonsense', params: {} } }))!.error!.code).toBe('app.unknown');
  });

  it('matches the job by id; an event before the answer keeps its id', () => {
    const e = readDownloadEvent(event())!;
    expect(applyDownloadEvent(undefined, e)).toEqual({ kind: 'ignore' });
    expect(applyDownloadEvent({ jobId: 'j0', stage: 'connecting', done: 0, total: 0 }, e)).toEqual({ kind: 'ignore' });
    expect(applyDownloadEvent({ jobId: null, stage: 'connecting', done: 0, total: 0 }, e)).toEqual({
      kind: 'progress',
      entry: { jobId: 'j1', stage: 'source', done: 10, total: 40 },
    });
    expect(applyDownloadEvent({ jobId: 'j1', stage: 'source', done: 0, total: 0 }, readDownloadEvent(event({ stage: 'canceled' }))!).kind).toBe('canceled');
  });

  it.each([
    [0, 0, 0, '۰٪'],
    [10, 40, 25, '۲۵٪'],
    [1, 3, 100 / 3, '۳۳٪'],
    [50, 40, 100, '۱۰۰٪'],
    [5, -1, 0, '۰٪'],
  ])('percent of %i/%i', (done, total, exact, text) => {
    expect(percent(done, total)).toBeCloseTo(exact);
    expect(percentText(percent(done, total))).toBe(text);
  });

  it('stage labels fall back to connecting', () => {
    expect(stageLabel('reference')).toBe('دریافت تصویر مرجع');
    expect(stageLabel('weird')).toBe(stageLabel('connecting'));
  });
});

describe('list rules', () => {
  const shirt = item('t1', { title_fa: 'پیراهن تابستانی', name: 'Summer Shirt', tags: ['fashion', 'custom-tag'], formats: ['post_4x5', 'story_9x16'], suggested: true });
  it.each([
    ['a Persian tag label', { search: 'پوشاک' }, true],
    ['a tag without a label, as it is', { search: 'custom-tag' }, true],
    ['the Latin name in another case', { search: '  sUMMER ' }, true],
    ['the title', { search: 'تابستانی' }, true],
    ['no match', { search: 'کفش' }, false],
    ['the format filter', { format: 'pin_2x3' }, false],
    ['a format it has', { format: 'story_9x16' }, true],
  ])('%s', (_name, f, visible) => expect(matchesFilters(shirt, { format: 'all', suggestedOnly: false, search: '', ...f })).toBe(visible));

  it.each([
    [{ library: true, state: 'installed' }, 'در کتابخانهٔ قالب‌های همین رایانه است؛ با یک کلیک برای این برند آماده می‌شود.'],
    [{ local: true, state: 'installed' }, 'روی همین رایانه گزینش و نصب شده است.'],
    [{ state: 'update', installed_revision: null }, 'نسخهٔ تازه‌تری آماده است.'],
    [{ state: 'update', installed_revision: 1 }, 'نسخهٔ تازه‌تری آماده است؛ نسخهٔ ۱ روی این دستگاه نصب است.'],
    [{ state: 'installed', installed_revision: 2 }, 'روی این دستگاه نصب است (نسخهٔ ۲).'],
  ])('state line of %j', (extra, line) => expect(stateLine(item('t', extra))).toBe(line));

  it.each([
    [0, 0, '۰ از ۰'],
    [0, 3, '۱ از ۳'],
    [3, 3, '۳ از ۳'],
    [5, 3, '۳ از ۳'],
  ])('publish counter %i/%i never passes the total', (done, total, text) => expect(publishCounter({ done, total })).toBe(text));
});

function native(items: TemplateItem[], online = true): FakeNative {
  return signedInNative([b1], b1)
    .on('desktop_templates', { items, online })
    .on('template_projects', [])
    .on('desktop_template_download', 'j1')
    .on('desktop_template_cancel', null)
    .on('template_remove', null)
    .on('template_project_create', projectView('p 1'));
}

// A person who adds templates (the brand's editor), with a folder granted.
const adder = (n: FakeNative) =>
  n
    .on('access_view', accessView(['templates.publish']))
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/designs'] });

const open = async (n: FakeNative) => {
  renderApp(n, '/templates');
  await screen.findByRole('heading', { level: 1, name: 'قالب‌ها' });
  await waitFor(() => expect(screen.queryByText('در حال خواندن فهرست قالب‌ها...')).toBeNull());
  return n;
};

describe('templates page', () => {
  it('a folder install that ends before its start answers: its counts, and the list read again for what it installed', async () => {
    const user = userEvent.setup();
    const done = { job_id: 'j1', state: 'done', done: 2, total: 2, installed: 2, review: 0, skipped: 0, failed: 0, current: null, not_taken: [], undecided: 0, machine: null, waiting: false };
    const n = adder(native([]));
    n.on('curate_library_start', () => {
      n.emit('curate-library-progress', done);
      return 'j1';
    });
    await open(n);
    const lists = n.callsOf('desktop_templates').length;
    await user.click(await screen.findByRole('button', { name: 'نصب خودکار همهٔ قالب\u200cهای این پوشه' }));
    expect(await screen.findByText('۲ از ۲؛ نصب\u200cشده ۲، منتظر بازبینی ۰، رد\u200cشده ۰ (تمام شد)')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'توقف' })).toBeNull();
    await waitFor(() => expect(n.callsOf('desktop_templates').length).toBeGreaterThan(lists));
  });

  it('a folder install that the folder refuses is told in the words of the folder, not of the studio', async () => {
    const user = userEvent.setup();
    const n = adder(native([])).fail('curate_library_start', 'workspace.io');
    await open(n);
    await user.click(await screen.findByRole('button', { name: 'نصب خودکار همهٔ قالب\u200cهای این پوشه' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(LIBRARY_FOLDER_UNREADABLE_TEXT);
  });

  it('a folder install that waits for another curator\'s turn says so, its stop at hand, and goes on once it has it', async () => {
    const user = userEvent.setup();
    const n = adder(native([])).on('curate_library_start', 'j1').on('curate_library_cancel', null);
    await open(n);
    await user.click(await screen.findByRole('button', { name: 'نصب خودکار همهٔ قالب\u200cهای این پوشه' }));
    await act(async () => n.emit('curate-library-progress', libraryProgress({ current: 'autumn/post0.psd', waiting: true })));
    expect(
      await screen.findByText(
        'نصب منتظر نوبت است: برنامهٔ دیگری (مثلاً shelvane در خط فرمان) اکنون قالب\u200cهای همین فضای کاری را بررسی می\u200cکند. نصب پس از پایان کار آن خودبه\u200cخود ادامه می\u200cیابد؛ اگر نمی\u200cخواهید صبر کنید، «توقف» را بزنید.',
      ),
    ).toHaveAttribute('role', 'status');
    // The file it takes next is not under review while it waits.
    expect(screen.getByText('۰ از ۱۲؛ نصب\u200cشده ۰، منتظر بازبینی ۰، رد\u200cشده ۰')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'توقف' }));
    expect(n.callsOf('curate_library_cancel')).toHaveLength(1);
    await act(async () => n.emit('curate-library-progress', libraryProgress({ current: 'autumn/post0.psd' })));
    expect(screen.queryByText(/^نصب منتظر نوبت است/)).toBeNull();
    expect(screen.getByText('۰ از ۱۲؛ نصب\u200cشده ۰، منتظر بازبینی ۰، رد\u200cشده ۰ — در حال بررسی: autumn/post0.psd')).toBeInTheDocument();
  });

  it.each([
    [
      'a library it could not load',
      { cause: 'library', library: 'libz.so.1', words: 'the picture libraries cannot be loaded: libz.so.1 has no function inflate' },
      'موتور عکس روی این رایانه \u2066libz.so.1\u2069 را بار نکرد؛ دربارهٔ ۷ فایل تصمیمی گرفته نشد و نصب بعدی دوباره آن\u200cها را بررسی می\u200cکند. این ایراد از فایل\u200cها نیست؛ پس از نصب دوبارهٔ این کتابخانه، نصب پوشه را دوباره اجرا کنید.',
    ],
    [
      'memory',
      { cause: 'memory', library: null, words: 'out of memory' },
      'موتور عکس روی این رایانه نتوانست کارش را انجام دهد: حافظهٔ رایانه کم آمد؛ دربارهٔ ۷ فایل تصمیمی گرفته نشد و نصب بعدی دوباره آن\u200cها را بررسی می\u200cکند. این ایراد از فایل\u200cها نیست؛ پس از بررسی وضعیت رایانه، نصب پوشه را دوباره اجرا کنید.',
    ],
  ])('a fault of the machine (%s) is told once for the files it left undecided, as on the curation page', async (_name, machine, sentence) => {
    const user = userEvent.setup();
    const n = adder(native([])).on('curate_library_start', 'j1');
    await open(n);
    await user.click(await screen.findByRole('button', { name: 'نصب خودکار همهٔ قالب\u200cهای این پوشه' }));
    await act(async () => n.emit('curate-library-progress', libraryProgress({ state: 'done', done: 12, skipped: 5, undecided: 7, machine })));
    expect(await screen.findByText('۱۲ از ۱۲؛ نصب\u200cشده ۰، منتظر بازبینی ۰، رد\u200cشده ۰، بی\u200cتصمیم ۷ (تمام شد)')).toBeInTheDocument();
    expect(screen.getAllByText(sentence)).toHaveLength(1);
    expect(screen.queryByRole('list', { name: 'فایل‌هایی که نصب نشدند' })).toBeNull();
  });

  it.each([
    ['an administrator', true, [], true],
    ["the brand's editor", false, ['templates.publish'], true],
    ['a member who adds no template', false, ['posts.create'], false],
  ])('%s: the way to the curation page, or who adds templates there', async (_who, admin, permissions, adds) => {
    const n = native([])
      .on('current_account', { username: 'sara', admin })
      .on('access_view', accessView(permissions))
      .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/designs'] });
    await open(n);
    const told =
      'قالب تازه را صاحب یا ویراستار این برند (برای همین برند) یا مدیر پلمورا (برای کتابخانهٔ مشترک) در صفحهٔ «افزودن قالب» می\u200cافزاید؛ اگر قالبی لازم دارید، از آنان بخواهید.';
    if (adds) {
      // The header's button and the empty list's, and the folder install.
      await waitFor(() => expect(screen.getAllByRole('button', { name: 'افزودن قالب' })).toHaveLength(2));
      expect(screen.getByRole('heading', { name: 'نصب خودکار کتابخانهٔ قالب' })).toBeInTheDocument();
      expect(screen.queryByText(told)).toBeNull();
    } else {
      expect(await screen.findByText(told)).toBeInTheDocument();
      expect(screen.queryByRole('button', { name: 'افزودن قالب' })).toBeNull();
      expect(screen.queryByRole('heading', { name: 'نصب خودکار کتابخانهٔ قالب' })).toBeNull();
      expect(screen.queryByText(/با «افزودن قالب» آماده کنید/)).toBeNull();
    }
  });

  it.each([
    ['the account', 'current_account'],
    ['the brand access', 'access_view'],
  ] as const)('while %s is not read yet, neither the way to the curation page nor who adds templates', async (_what, held) => {
    const n = adder(native([])).on('current_account', { username: 'sara', admin: false }).hold(held);
    await open(n);
    await waitFor(() => expect(n.pendingCalls(held).length).toBeGreaterThan(0));
    expect(screen.queryByRole('button', { name: 'افزودن قالب' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'نصب خودکار کتابخانهٔ قالب' })).toBeNull();
    expect(screen.queryByText(/^قالب تازه را صاحب یا ویراستار این برند/)).toBeNull();
    expect(screen.queryByText(/با «افزودن قالب» آماده کنید/)).toBeNull();
    // Once read, the brand's editor has them.
    await act(async () => {
      for (const call of n.pendingCalls(held))
        call.resolve(held === 'access_view' ? accessView(['templates.publish']) : { username: 'sara', admin: false });
    });
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'افزودن قالب' })).toHaveLength(2));
    expect(screen.getByRole('heading', { name: 'نصب خودکار کتابخانهٔ قالب' })).toBeInTheDocument();
  });

  it.each([
    ['an occasion with a label', ['food', 'yalda'], ['غذا', 'یلدا']],
    ['a sale for Black Friday', ['black_friday', 'sale'], ['بلک فرایدی', 'حراج']],
    ['the seasons', ['spring', 'summer', 'autumn', 'winter'], ['بهار', 'تابستان', 'پاییز', 'زمستان']],
    ['an occasion without a label, as it is', ['ghadir'], ['ghadir']],
  ])('shows the topic chips of %s', async (_name, tags, chips) => {
    await open(native([item('t1', { title_fa: 'یلدا', tags })]));
    const list = screen.getByRole('list', { name: 'موضوع‌ها' });
    expect(within(list).getAllByRole('listitem').map((li) => li.textContent)).toEqual(chips);
  });

  it('finds a template by the label of its occasion', async () => {
    const user = userEvent.setup();
    await open(native([item('t1', { title_fa: 'قالب شب', tags: ['yalda'] }), item('t2', { title_fa: 'قالب بهار', tags: ['spring'] })]));
    await user.type(screen.getByRole('searchbox'), 'یلدا');
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'قالب بهار' })).toBeNull());
    expect(screen.getByRole('heading', { name: 'قالب شب' })).toBeInTheDocument();
  });

  it('follows a download by its job id: progress, a foreign job, and done', async () => {
    const user = userEvent.setup();
    const n = await open(native([item('t1')]).hold('desktop_template_download'));
    await user.click(screen.getByRole('button', { name: 'دریافت قالب قالب t1' }));
    expect(screen.getByText('آماده‌سازی دریافت')).toBeInTheDocument();
    // The first event comes before the command's answer: its job id is kept.
    act(() => n.emit('template-download', event({ job_id: 'j7', stage: 'source', done: 1, total: 4 })));
    expect(screen.getByText('دریافت فایل اصلی — ۲۵٪')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'پیشرفت دریافت قالب t1' })).toHaveAttribute('value', '25');
    await act(async () => n.resolveNext('desktop_template_download', 'j1'));
    act(() => n.emit('template-download', event({ job_id: 'j1', stage: 'reference', done: 3, total: 4 })));
    expect(screen.getByText('دریافت فایل اصلی — ۲۵٪')).toBeInTheDocument();
    act(() => n.emit('template-download', event({ job_id: 'j7', stage: 'installing', done: 0, total: 0 })));
    expect(screen.getByText('بررسی و نصب')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'لغو دریافت قالب t1' })).toBeDisabled();
    const loads = n.callsOf('desktop_templates').length;
    n.on('desktop_templates', { items: [item('t1', { state: 'installed', installed_revision: 2 })], online: true });
    act(() => n.emit('template-download', event({ job_id: 'j7', stage: 'done' })));
    expect(await screen.findByText('قالب نصب شد و روی این دستگاه آماده است.')).toBeInTheDocument();
    await waitFor(() => expect(n.callsOf('desktop_templates').length).toBe(loads + 1));
    await screen.findByText('روی این دستگاه نصب است (نسخهٔ ۲).');
  });

  it.each([
    ['failed', { stage: 'failed', error: { code: 'template.changed', params: {} } }, 'alert'],
    ['canceled', { stage: 'canceled' }, 'status'],
  ])('a %s download ends the job with its message', async (_name, extra, role) => {
    const user = userEvent.setup();
    const n = await open(native([item('t1')]));
    await user.click(screen.getByRole('button', { name: 'دریافت قالب قالب t1' }));
    act(() => n.emit('template-download', event(extra)));
    const card = screen.getByRole('heading', { name: 'قالب t1' }).closest('li')!;
    expect(within(card).getByRole(role).textContent).not.toBe('');
    expect(within(card).getByRole('button', { name: 'دریافت قالب قالب t1' })).toBeInTheDocument();
  });

  it('shows a download that was running before the page opened, and cancels it', async () => {
    const user = userEvent.setup();
    const n = await open(native([item('t1', { downloading: true })]));
    expect(screen.getByText('آماده‌سازی دریافت')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'لغو دریافت قالب t1' }));
    expect(n.callsOf('desktop_template_cancel')).toEqual([{ templateId: 't1' }]);
    expect(await screen.findByRole('status')).not.toHaveTextContent('');
  });

  it('a refused download shows its error on the card', async () => {
    const user = userEvent.setup();
    const n = await open(native([item('t1')]));
    n.on('desktop_template_download', () => {
      throw err('template.download_limit', { limit: 2 });
    });
    await user.click(screen.getByRole('button', { name: 'دریافت قالب قالب t1' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('۲');
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('offline: no download buttons, no cloud clause, and the offline empty block', async () => {
    const user = userEvent.setup();
    await open(native([item('t1', { state: 'installed' }), item('t2', { state: 'update' })], false));
    expect(screen.getByText(/فهرست قالب‌های سرور در دسترس نیست/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^دریافت قالب/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /^به‌روزرسانی قالب/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'حذف قالب قالب t1 از برند' }));
    expect(screen.getByText('این قالب از این برند حذف شود؟', { exact: false }).textContent).not.toContain('پلمورا');
  });

  it('offline and empty: asks the person to go online', async () => {
    await open(native([], false));
    expect(screen.getByText('قالبی روی این دستگاه نصب نیست. برای دریافت قالب به اینترنت وصل شوید و فهرست را تازه کنید.')).toBeInTheDocument();
  });

  it('removal asks first and names the cloud while online', async () => {
    const user = userEvent.setup();
    const n = await open(native([item('t1', { state: 'installed' })]));
    await user.click(screen.getByRole('button', { name: 'حذف قالب قالب t1 از برند' }));
    expect(screen.getByText(/\(و اگر در پلمورا منتشر شده، از آن‌جا هم\) حذف شود؟/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'بله، حذف قالب قالب t1' }));
    expect(await screen.findByText('قالب «قالب t1» از این برند حذف شد.')).toBeInTheDocument();
    expect(n.callsOf('template_remove')).toEqual([{ templateId: 't1' }]);
  });

  it('filters: the format filter hides with one format; the suggested toggle', async () => {
    const user = userEvent.setup();
    await open(native([item('t1', { suggested: true }), item('t2')]));
    expect(screen.queryByRole('group', { name: 'قالب‌بندی' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'پیشنهادی برای این برند (۱)' }));
    expect(screen.queryByRole('heading', { name: 'قالب t2' })).toBeNull();
    await user.type(screen.getByRole('searchbox', { name: 'جست‌وجوی قالب' }), 'هیچ');
    expect(screen.getByText('قالبی با این جست‌وجو پیدا نشد.')).toBeInTheDocument();
  });

  it('filters: two formats show the filter in order of first appearance', async () => {
    const user = userEvent.setup();
    await open(native([item('t1', { formats: ['story_9x16'] }), item('t2', { formats: ['post_4x5', 'story_9x16'] })]));
    const group = screen.getByRole('group', { name: 'قالب‌بندی' });
    expect(within(group).getAllByRole('button').map((b) => b.textContent)).toEqual(['همه', 'استوری', 'پست ۴:۵']);
    await user.click(within(group).getByRole('button', { name: 'پست ۴:۵' }));
    expect(screen.queryByRole('heading', { name: 'قالب t1' })).toBeNull();
  });

  it('library installs run one at a time', async () => {
    const user = userEvent.setup();
    const n = await open(native([item('t1', { library: true, state: 'installed' }), item('t2', { library: true, state: 'installed' })]).hold('library_template_install'));
    n.on('library_template_install_all', 2);
    await user.click(screen.getByRole('button', { name: 'افزودن قالب قالب t1 به این برند' }));
    expect(screen.getByRole('button', { name: 'افزودن قالب قالب t1 به این برند' })).toHaveTextContent('در حال افزودن…');
    expect(screen.getByRole('button', { name: 'افزودن قالب قالب t2 به این برند' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'افزودن همهٔ قالب‌های کتابخانه به این برند' })).toBeDisabled();
    await act(async () => n.resolveNext('library_template_install', null));
    expect(await screen.findByText('قالب برای این برند آماده شد.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'افزودن همهٔ قالب‌های کتابخانه به این برند' }));
    expect(await screen.findByText('۲ قالب به این برند افزوده شد.')).toBeInTheDocument();
  });

  it('publishes: subscribes first, shows a counter within the total, then the summary', async () => {
    const user = userEvent.setup();
    const n = native([item('t1', { local: true, state: 'installed' })])
      .on('access_view', accessView(['templates.publish']))
      .on('templates_publish', null);
    await open(n);
    await user.click(screen.getByRole('button', { name: 'همگام کردن قالب‌ها با پلمورا' }));
    await waitFor(() => expect(n.callsOf('templates_publish')).toHaveLength(1));
    expect(n.listenerCount('template-publish')).toBe(1);
    const progress = { done: 1, total: 1, current: 'قالب t1', published: [], already: 0, removed: [], failed: [], finished: false, error: null };
    act(() => n.emit('template-publish', progress));
    expect(screen.getByText('۱ از ۱: قالب t1')).toBeInTheDocument();
    act(() =>
      n.emit('template-publish', {
        ...progress,
        finished: true,
        published: ['t1'],
        already: 2,
        removed: ['t9'],
        failed: [{ template_id: 't3', title: 'سه', code: 'template.storage_unavailable' }],
      }),
    );
    expect(screen.getByText('۱ قالب منتشر شد؛ ۲ قالب از قبل در پلمورا بود؛ ۱ قالب که در پلمورا حذف شده بود از این رایانه هم برداشته شد؛ ۱ قالب منتشر نشد.')).toBeInTheDocument();
    expect(within(screen.getByRole('list', { name: 'قالب‌های منتشر\u200cنشده' })).getByText(/^سه: /)).toBeInTheDocument();
    await waitFor(() => expect(n.listenerCount('template-publish')).toBe(0));
  });

  it('opens a project from "استفاده از قالب" with the id encoded', async () => {
    const user = userEvent.setup();
    await open(native([item('t1', { state: 'installed' })]).on('template_project', projectView('p 1')));
    await user.click(screen.getByRole('button', { name: 'استفاده از قالب قالب t1' }));
    await waitFor(() => expect(visitedPaths()).toContain('/templates/projects/p%201'));
  });

  it('an installed revision a newer check waits over says what it lacks, and makes no project until the review is done', async () => {
    const user = userEvent.setup();
    const n = await open(native([item('t1', { local: true, state: 'installed', review_waits: ['photo'] }), item('t2', { state: 'installed' })]));
    const card = screen.getByRole('heading', { name: 'قالب t1' }).closest('li')!;
    expect(
      within(card).getByText(
        'نسخهٔ نصب‌شدهٔ این قالب جای عکس ندارد و نسخهٔ تازه‌اش منتظر بررسی است؛ تا آن بررسی تمام نشود، طرح تازه‌ای از این قالب ساخته نمی‌شود. بررسی را مدیر پلمورا در صفحهٔ «افزودن قالب» تمام می‌کند؛ اگر مدیر پلمورا نیستید، از او بخواهید.',
      ),
    ).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: 'استفاده از قالب قالب t1' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'استفاده از قالب قالب t2' }));
    expect(n.callsOf('template_project_create')).toEqual([{ templateId: 't2' }]);
  });

  it('the card of a revision lacking several places names them all in that sentence', async () => {
    await open(native([item('t1', { local: true, state: 'installed', review_waits: ['photo', 'logo'] })]));
    const card = screen.getByRole('heading', { name: 'قالب t1' }).closest('li')!;
    expect(
      within(card).getByText(
        'نسخهٔ نصب‌شدهٔ این قالب جای عکس و جای لوگو ندارد و نسخهٔ تازه‌اش منتظر بررسی است؛ تا آن بررسی تمام نشود، طرح تازه‌ای از این قالب ساخته نمی‌شود. بررسی را مدیر پلمورا در صفحهٔ «افزودن قالب» تمام می‌کند؛ اگر مدیر پلمورا نیستید، از او بخواهید.',
      ),
    ).toBeInTheDocument();
  });

  it.each([
    [['photo'], 'جای عکس'],
    [['photo', 'logo'], 'جای عکس و جای لوگو'],
    [['photo', 'title', 'price'], 'جای عکس، جای عنوان و جای قیمت'],
  ])('places %j are named %s', (places, text) => expect(placesText(places)).toBe(text));

  it('drops a list that arrives after the brand changed', async () => {
    const b2 = brand('b2', 'دو');
    const n = native([item('t1')]).on('restore_session', { brands: [nativeBrand(b1), nativeBrand(b2)] }).on('select_brand', null).hold('desktop_templates');
    renderApp(n, '/templates', <AppProbe />);
    await screen.findByRole('heading', { level: 1, name: 'قالب‌ها' });
    await waitFor(() => expect(n.pendingCalls('desktop_templates').length).toBeGreaterThan(0));
    const old = n.pendingCalls('desktop_templates').length;
    await act(() => appNow().selectBrand(b2));
    await waitFor(() => expect(n.pendingCalls('desktop_templates').length).toBeGreaterThan(old));
    const calls = n.pendingCalls('desktop_templates');
    for (const c of calls.slice(old)) c.resolve({ items: [item('t2')], online: true });
    for (const c of calls.slice(0, old)) c.resolve({ items: [item('t1')], online: true });
    await screen.findByRole('heading', { name: 'قالب t2' });
    expect(screen.queryByRole('heading', { name: 'قالب t1' })).toBeNull();
  });
});
