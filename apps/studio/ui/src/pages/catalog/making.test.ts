import { describe, expect, it } from 'vitest';
import {
  formatElapsed,
  gpuRetry,
  listedTemplates,
  makeBlock,
  makeRequest,
  makeStepLabel,
  makeSummary,
  pickerTitle,
  progressCountLine,
  resultFailureLines,
  resultKindLabel,
  resultNoteText,
  resultStateText,
  startedStatus,
  stepLines,
  templatesForKind,
  type MakeStatus,
  type MakeTemplate,
} from './making';
import type { IpcError } from '../../core/commands.gen';
import { reviewWaitsText } from '../template-project/project';
import { storeRow } from '../../testing/frameCatalogSetup';
import { held, result } from './testMaking';

const step = (code: string, service = '', n = 0, of = 0, since = 1000) => ({ code, service, n, of, since });

const template = (id: string, formats: string[], extra: Partial<MakeTemplate> = {}): MakeTemplate =>
  storeRow(id, `قالب ${id}`, 'installed', { formats, ...extra });

describe('make labels', () => {
  it.each([
    [step('calendar'), 'خواندن روز‌های خالی تقویم برند از پلمورا'],
    [step('template', 'پاییز'), 'آماده کردن قالب «پاییز»'],
    [step('template'), 'آماده کردن قالب'],
    [step('write', 'gpt-4o'), 'نوشتن متن‌های قالب با gpt-4o'],
    [step('write'), 'نوشتن متن‌های قالب'],
    [step('cutout', 'ComfyUI', 2, 5), 'جدا کردن پس‌زمینهٔ عکس ۲ از ۵ در ComfyUI'],
    [step('picture'), 'چیدن عکس و متن در قالب و ساخت تصویر روی همین رایانه'],
    [step('photo', 'ابر'), 'ساخت تصویر با پس‌زمینهٔ رنگ برند در ابر'],
    [step('carousel', 'ComfyUI'), 'ساخت صفحه‌های کاروسل در ComfyUI'],
    [step('caption', 'm'), 'نوشتن کپشن با m'],
    [step('article'), 'نوشتن مطلب سایت'],
    [step('cover', 'x'), 'ساخت تصویر جلد مطلب'],
    [step('queue'), 'افزودن به صف ارسال'],
    [step('backdrop', 'x'), 'در حال کار'],
  ])('step label %#', (s, label) => expect(makeStepLabel(s)).toBe(label));

  it.each([
    [0, '۰ ثانیه'],
    [-4, '۰ ثانیه'],
    [59.4, '۵۹ ثانیه'],
    [59.6, '۱ دقیقه'],
    [90, '۱ دقیقه و ۳۰ ثانیه'],
    [180, '۳ دقیقه'],
  ])('elapsed %s', (t, text) => expect(formatElapsed(t)).toBe(text));

  it('says a step takes longer than usual only once it passed its usual time', () => {
    expect(stepLines(step('cutout', '', 1, 1, 1000), 1090)).toEqual({ line: 'جدا کردن پس‌زمینهٔ عکس ۱ از ۱ — ۱ دقیقه و ۳۰ ثانیه', late: '' });
    const late = stepLines(step('cutout', '', 1, 1, 1000), 1091);
    expect(late.line).toBe('جدا کردن پس‌زمینهٔ عکس ۱ از ۱ — ۱ دقیقه و ۳۱ ثانیه');
    expect(late.late).toContain('این مرحله معمولاً تا ۱ دقیقه و ۳۰ ثانیه طول می‌کشد.');
    // A stage the page does not know takes a minute as usual.
    expect(stepLines(step('backdrop'), 1061).late).toContain('تا ۱ دقیقه طول');
  });

  it.each([
    ['post', 'پست'],
    ['article', 'مطلب سایت'],
    ['carousel:teaser', 'کاروسل — زمینه‌چینی'],
    ['story:cta', 'استوری — دعوت'],
    ['story:before_after', 'استوری — before after'],
    ['reel', 'reel'],
  ])('kind label of %s', (kind, label) => expect(resultKindLabel(kind)).toBe(label));

  it.each([
    ['cutout_failed:imageai.timeout', 'پس‌زمینهٔ عکس جدا نشد (سرویس تصویر دیر جواب داد)؛ عکس همان‌طور که هست در قالب گذاشته شد.'],
    ['cutout_failed:imageai.gpu_busy', 'پس‌زمینهٔ عکس جدا نشد (سرویس تصویر خطا داد)؛ عکس همان‌طور که هست در قالب گذاشته شد.'],
    ['backdrop_fallback:imageai.gpu_busy', 'پس‌زمینهٔ ساخته‌شده نشد (کارت گرافیک جا نداشت)؛ به‌جایش پس‌زمینهٔ معمول به کار رفت.'],
    ['backdrop_fallback:engine.missing', 'پس‌زمینهٔ ساخته‌شده نشد (سرویس تصویر خطا داد)؛ به‌جایش پس‌زمینهٔ معمول به کار رفت.'],
    ['scenario:price_missing:۱۲۰ هزار', 'قیمت این محصول («۱۲۰ هزار») در کپشن نیامده؛ اگر باید بیاید اضافه‌اش کنید.'],
    ['scenario:invented_number:10:30', 'در کپشن عدد «10:30» هست که در اطلاعات و پاسخ‌های شما نبود؛ پیش از ارسال بررسی‌اش کنید.'],
    ['scenario:quote_changed:', 'نظر مشتری در کپشن عیناً نیامده؛ پیش از ارسال با متن اصلی یکی‌اش کنید.'],
    ['template_passed:پاییزه: حراج', 'قالب «پاییزه: حراج» قابل استفاده نبود و کنار گذاشته شد.'],
    ['template_passed:', ''],
    ['scenario:other:x', ''],
    ['scenario:price_missing', ''],
    ['cutout', ''],
  ])('note %s', (note, text) => expect(resultNoteText(note)).toBe(text));
});

describe('templates of a kind', () => {
  const items = [
    template('a', ['post_4x5']),
    template('b', ['story_9x16']),
    template('c', ['carousel_page']),
    template('d', ['post_1x1', 'story_9x16'], { state: 'available' }),
    template('e', ['post_1x1', 'story_9x16'], { state: 'available', library: true }),
    template('f', ['landscape_16x9']),
    template('g', null as unknown as string[]),
  ];

  it('offers installed or library templates of the kind, story sizes first for a story', () => {
    expect(templatesForKind(items, 'post').map((t) => t.template_id)).toEqual(['a', 'c', 'e']);
    expect(templatesForKind(items, 'story').map((t) => t.template_id)).toEqual(['b', 'e', 'a']);
  });

  it('lists twelve of thirty, the chosen beyond them too, and filters by title', () => {
    const thirty = Array.from({ length: 30 }, (_, i) => template(String(i + 1), ['post_4x5']));
    const page = listedTemplates(thirty, ['20'], '', false);
    expect(page.listed.map((t) => t.template_id)).toEqual([...Array.from({ length: 12 }, (_, i) => String(i + 1)), '20']);
    expect(page.more).toBe(true);
    expect(listedTemplates(thirty, [], '', true)).toMatchObject({ more: false });
    expect(listedTemplates(thirty, [], '', true).listed).toHaveLength(30);
    expect(listedTemplates(thirty, [], ' قالب 2 ', false).listed.map((t) => t.template_id)).toEqual(['2', '20', '21', '22', '23', '24', '25', '26', '27', '28', '29']);
    expect(listedTemplates(thirty, [], 'نیست', false)).toMatchObject({ listed: [], matching: [], more: false });
  });

  it.each([
    [0, 'قالب پست: خودکار'],
    [1, 'قالب پست: ۱ قالب انتخاب شده'],
    [3, 'قالب پست: ۳ قالب انتخاب شده، به نوبت برای محصولات'],
  ])('picker title with %s chosen', (n, title) => expect(pickerTitle('قالب پست', n)).toBe(title));
});

describe('a make run', () => {
  const settings = { notes: 'پاییز', schedule: true, consent: false, aiBackdrop: false, styleId: null, perProduct: false, templates: { post: ['t1'], story: [] } };

  it('sends the templates of the chosen kinds that have some, and the backdrop only when asked', () => {
    expect(makeRequest(['p1', 'p2'], ['post', 'story'], settings)).toEqual({
      product_ids: ['p1', 'p2'],
      kinds: ['post', 'story'],
      notes: 'پاییز',
      schedule: true,
      consent: false,
      scenario: null,
      backdrop: null,
      templates: { post: ['t1'] },
    });
    const r = makeRequest(['p1'], ['story', 'article'], { ...settings, aiBackdrop: true, styleId: 's2', perProduct: true });
    expect(r.templates).toEqual({});
    expect(r.backdrop).toEqual({ style_id: 's2', per_product: true });
    expect(makeRequest(['p1'], ['post'], { ...settings, aiBackdrop: true }).backdrop).toEqual({ style_id: null, per_product: false });
  });

  const info = (style_id: string | null) => ({ styles: [], style_id, backdrops: 0, seconds_each: null, seconds: null });
  it.each([
    [0, 0, false, null, 'دست‌کم یک محصول انتخاب کنید.'],
    [2, 0, true, null, 'دست‌کم یک نوع خروجی انتخاب کنید.'],
    [2, 1, true, null, 'یک سبک پس‌زمینه انتخاب کنید.'],
    [2, 1, true, info(null), 'یک سبک پس‌زمینه انتخاب کنید.'],
    [2, 1, true, info('s1'), ''],
    [2, 1, false, null, ''],
  ])('why not make: %s products, %s kinds, backdrop %s', (products, kinds, backdrop, i, why) => expect(makeBlock(products, kinds, backdrop, i)).toBe(why));

  it('waits for the scenario\u2019s answers after the products and kinds', () => {
    expect(makeBlock(2, 1, true, null, false)).toBe('به پرسش‌های سناریو پاسخ دهید.');
    expect(makeBlock(2, 0, false, null, false)).toBe('دست‌کم یک نوع خروجی انتخاب کنید.');
  });

  it('retries the products and kinds the held card failed, each once', () => {
    expect(
      gpuRetry([
        result('p1', 'post', { state: 'failed', error: held }),
        result('p2', 'post'),
        result('p1', 'story', { state: 'failed', error: held }),
        result('p3', 'article', { state: 'failed', error: { code: 'imageai.busy', params: {} } }),
        result('p1', 'story', { state: 'failed', error: held }),
      ]),
    ).toEqual({ productIds: ['p1'], kinds: ['post', 'story'] });
    expect(gpuRetry([result('p1', 'post', { state: 'failed', error: { code: 'imageai.busy', params: {} } })])).toBeNull();
    // A series step is a kind of its own; a carousel's role is asked for as the carousel.
    expect(
      gpuRetry([result('p1', 'story:teaser', { state: 'failed', error: held }), result('p2', 'carousel:cta', { state: 'failed', error: held })]),
    ).toEqual({ productIds: ['p1', 'p2'], kinds: ['story:teaser', 'carousel'] });
  });

  const status = (extra: Partial<MakeStatus>): MakeStatus => ({ ...startedStatus('j1', 6, 1000), ...extra });

  it.each([
    [status({}), 1000, '۰ از ۶ — ۰ ثانیه از شروع'],
    [status({ done: 2, current: 'مانتو — پست', text_calls: 3 }), 1075, '۲ از ۶ — در حال ساخت: مانتو — پست — ۱ دقیقه و ۱۵ ثانیه از شروع — ۳ درخواست متنی'],
    [status({ state: 'done', done: 6 }), 5000, '۶ از ۶ (تمام شد)'],
    [status({ state: 'canceled', done: 1, text_calls: 1 }), 5000, '۱ از ۶ (متوقف شد) — ۱ درخواست متنی'],
  ])('count line %#', (s, now, line) => expect(progressCountLine(s, now)).toBe(line));

  it('tells the assistant the kinds, templates and the run', () => {
    const base = { selected: 2, kinds: ['post', 'story'], templates: { post: ['t1', 'gone'], story: [] }, templateTitles: new Map([['t1', 'پاییزه']]) };
    expect(makeSummary({ ...base, status: null })).toBe('؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: پست، استوری؛ قالب پست: پاییزه، gone؛ قالب استوری: خودکار');
    expect(makeSummary({ ...base, kinds: [], status: null })).toBe('؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: هیچ');
    expect(makeSummary({ ...base, kinds: [], status: null, scenario: { title: 'حراج', ready: false } })).toBe(
      '؛ سناریو: «حراج» (هنوز چیزی کم است؛ ساخت شروع نمی‌شود)؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: هیچ',
    );
    expect(makeSummary({ ...base, kinds: [], status: null, scenario: { title: 'حراج', ready: true } })).toBe('؛ سناریو: «حراج»؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: هیچ');
    const running = status({ done: 1, current: 'کیف', step: step('queue') });
    expect(makeSummary({ ...base, kinds: ['article'], status: running })).toBe(
      '؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: مطلب سایت؛ یک ساخت در حال انجام است: ۱ از ۶، اکنون «کیف» (افزودن به صف ارسال)',
    );
    const ended = status({ state: 'canceled', results: [result('p1', 'post', { state: 'made' }), result('p1', 'story', { state: 'failed', error: held })] });
    expect(makeSummary({ ...base, kinds: ['article'], status: ended })).toMatch(
      /^؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: مطلب سایت؛ آخرین ساخت متوقف شد: ۱ خروجی ساخته شد و ۱ ناموفق \(اولی: .+\)$/,
    );
    expect(makeSummary({ ...base, kinds: ['article'], status: status({ state: 'done', results: [result('p1', 'post')] }) })).toBe(
      '؛ ۲ محصول برای ساخت انتخاب شده؛ نوع‌ها: مطلب سایت؛ آخرین ساخت تمام شد: ۱ خروجی ساخته شد و ۰ ناموفق',
    );
  });
});

describe('a failed output', () => {
  const unreachable: IpcError = { code: 'imageai.unreachable', params: {} };
  const failed = (kind: string, failure: unknown, error: IpcError = unreachable) =>
    result('p', kind, { state: 'failed', error, failure: failure as never });
  const ENGINE = 'موتور تصویر (ComfyUI روی همین رایانه یا سرویس ابری تصویر) را روشن کنید';

  it.each([
    [
      'a post made without a template, the image service away',
      failed('post', { step: 'photo', template_id: null, template_title: null }),
      {
        where: 'مرحلهٔ «ساخت تصویر با پس‌زمینهٔ رنگ برند» بدون قالب انجام نشد.',
        next: `${ENGINE}، یا در «قالب پست» قالبی با جای عکس انتخاب کنید (اگر ندارید، از صفحهٔ «قالب‌ها» نصبش کنید) تا تصویر بی‌نیاز از موتور تصویر روی همین رایانه ساخته شود.`,
        engine: true,
      },
    ],
    [
      'a carousel, which takes no template',
      failed('carousel:cta', { step: 'carousel' }),
      { where: 'مرحلهٔ «ساخت صفحه‌های کاروسل» بدون قالب انجام نشد.', next: `${ENGINE} و دوباره بسازید.`, engine: true },
    ],
    [
      'a story in its template, named by title; the photo engine missing is no fault of the template',
      failed('story', { step: 'picture', template_id: 'tpl.a', template_title: 'پاییزه', chosen: true }, { code: 'engine.missing', params: {} }),
      { where: 'مرحلهٔ «چیدن عکس و متن در قالب و ساخت تصویر روی همین رایانه» با قالب «پاییزه» انجام نشد.', next: '', engine: false },
    ],
    [
      'a template without a title, a stage of its own',
      failed('post', { step: 'cutout', template_id: 'tpl.b', template_title: null, chosen: true }, { code: 'app.unknown', params: {} }),
      { where: 'مرحلهٔ «جدا کردن پس‌زمینهٔ عکس» با قالب «tpl.b» انجام نشد.', next: '', engine: false },
    ],
    [
      'a template the person chose that cannot be used',
      failed('story', { step: 'picture', template_id: 'tpl.a', template_title: 'پاییزه', chosen: true }, { code: 'template.unusable', params: {} }),
      {
        where: 'مرحلهٔ «چیدن عکس و متن در قالب و ساخت تصویر روی همین رایانه» با قالب «پاییزه» انجام نشد.',
        next: 'قالب دیگری در «قالب استوری» انتخاب کنید یا آن را به «خودکار» برگردانید.',
        engine: false,
      },
    ],
    [
      'a template taken on «خودکار» that cannot be used: «خودکار» is not offered again',
      failed('post', { step: 'template', template_id: 'tpl.c', template_title: 'زمستان', chosen: false }, { code: 'template.project_damaged', params: {} }),
      { where: 'مرحلهٔ «آماده کردن قالب» با قالب «زمستان» انجام نشد.', next: 'قالب دیگری در «قالب پست» انتخاب کنید.', engine: false },
    ],
    ['an article whose writer failed', failed('article', { step: 'odd' }, { code: 'model.unreachable', params: {} }), { where: 'مرحلهٔ «ساخت» بدون قالب انجام نشد.', next: '', engine: false }],
  ])('%s', (_, r, lines) => expect(resultFailureLines(r)).toEqual(lines));

  it('a chosen template whose review waits says so, in the sentence of the templates page', () => {
    const r = failed('post', { step: 'picture', template_id: 'tpl.a', template_title: 'پاییزه', chosen: true }, { code: 'template.review_waits', params: {} });
    expect(resultStateText(r)).toBe(
      'نسخهٔ نصب‌شدهٔ این قالب جای عکس ندارد و نسخهٔ تازه‌اش منتظر بررسی است؛ تا آن بررسی تمام نشود، طرح تازه‌ای از این قالب ساخته نمی‌شود. بررسی را مدیر پلمورا در صفحهٔ «افزودن قالب» تمام می‌کند؛ اگر مدیر پلمورا نیستید، از او بخواهید.',
    );
    expect(resultStateText(r)).toBe(reviewWaitsText(['photo']));
    expect(resultFailureLines(r)?.where).toBe('مرحلهٔ «چیدن عکس و متن در قالب و ساخت تصویر روی همین رایانه» با قالب «پاییزه» انجام نشد.');
  });

  it('says nothing without a failure the native side placed', () => {
    expect(resultFailureLines(result('p', 'post'))).toBeNull();
    expect(resultFailureLines(result('p', 'post', { state: 'failed', error: unreachable }))).toBeNull();
    expect(resultFailureLines(failed('post', { step: '' }))).toBeNull();
    expect(resultFailureLines(failed('post', { step: 3 }))).toBeNull();
    expect(resultFailureLines({ ...failed('post', { step: 'photo' }), state: 'made' })).toBeNull();
  });
});
