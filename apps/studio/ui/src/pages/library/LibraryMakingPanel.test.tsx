import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { FakeNative } from '../../testing/fakeNative';
import { typeInto } from '../../testing/typing';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { NOTHING_MADE, NO_ENGINE } from './LibraryMakingPanel';
import { expectNameLeftToRight, folder, item, sentenceOf } from './testItems';

const b1 = brand('b1', 'کافه');
const items = [
  item('a.jpg'),
  item('b.jpg', { state: 'selected' }),
  item('r.jpg', { state: 'rejected' }),
  item('m.jpg', { missing: true }),
  item('d.pdf', { kind: 'document' }),
];
const overview = { shoots: [], counts: { total: 5 }, products: [], campaigns: [], tags: [] };
const route = (cutout: string) => ({
  choice: { generate: 'auto', edit: 'auto', cutout: 'auto' },
  route: { generate: { engine: 'cloud', ready: true }, edit: { engine: 'cloud', ready: true }, cutout: { engine: cutout, ready: true } },
});
const cutout = (id: string, made_at: number, kind = 'cutout') => ({ id, kind, path: `/derived/${id}.png`, made_at });

function native(cutoutEngine = 'onnx', list: unknown[] = items) {
  return signedInNative([b1], b1)
    .onUntyped('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [folder] })
    .onUntyped('library_overview', overview)
    .onUntyped('library_items', { items: list, total: list.length })
    .onUntyped('library_thumb', '/thumb.jpg')
    .onUntyped('library_stage_start', null)
    .onUntyped('photo_prompt_target', { place: 'cloud', title: 'تصویرساز', model: 'm1', provider: 'نمونه' })
    .onUntyped('image_route_read', route(cutoutEngine));
}

const trialButton = () => screen.getByRole('button', { name: /روی عکس اول$/ });

async function openWith(n: FakeNative, picks: string[]) {
  const tile = (rel: string) => ({ name: new RegExp(`^(سند )?${rel.replace('.', '\\.')}؛`) });
  renderApp(n, '/library');
  await screen.findByRole('button', tile(picks[0] ?? 'a.jpg'));
  for (const rel of picks) await userEvent.click(screen.getByRole('button', tile(rel)));
  await userEvent.click(screen.getByRole('button', { name: 'ساخت از انتخاب‌شده‌ها...' }));
  return document.getElementById('library-stage')!;
}

const emit = (n: FakeNative, payload: unknown) => act(() => n.emitUntyped('library-stage', payload));
const done = (processed: number, failures: { rel_path: string; code: string }[] = [], skipped = 0) => ({
  state: 'done',
  done: 1,
  total: 1,
  outcome: { processed, skipped, failures },
});

async function goodTrial(n: FakeNative, picks: string[]) {
  const panel = await openWith(n, picks);
  await userEvent.click(trialButton());
  await waitFor(() => expect(n.callsOf('library_stage_start')).toHaveLength(1));
  await emit(n, done(1));
  await screen.findByText(/نتیجهٔ آزمایش روی عکس اول/);
  return panel;
}

describe('library making panel', () => {
  it.each([
    ['nothing chosen', [], 'برای ساختن، اول چند عکس را انتخاب کنید.'],
    ['only rejected and missing photos', ['r.jpg', 'm.jpg'], 'همهٔ عکس‌های انتخاب‌شده کنار گذاشته یا گم شده‌اند؛ عکس دیگری انتخاب کنید.'],
    ['only a document', ['d.pdf'], 'همهٔ عکس‌های انتخاب‌شده کنار گذاشته یا گم شده‌اند؛ عکس دیگری انتخاب کنید.'],
  ])('cannot start with %s', async (_, picks, reason) => {
    await openWith(native(), picks);
    expect(trialButton()).toBeDisabled();
    expect(screen.getByText(reason)).toBeInTheDocument();
  });

  it('asks for a description before a generated backdrop can start', async () => {
    const n = native();
    await openWith(n, ['a.jpg']);
    await userEvent.click(screen.getByLabelText('پس‌زمینهٔ تازه برای محصول'));
    await userEvent.click(screen.getByLabelText('ساخته با هوش مصنوعی'));
    expect(trialButton()).toBeDisabled();
    expect(screen.getByText('بنویسید پس‌زمینه چه باشد.')).toBeInTheDocument();
    typeInto(screen.getByLabelText('پس‌زمینه چه باشد'), '  دیوار بژ ');
    await userEvent.click(trialButton());
    await waitFor(() => expect(n.callsOf('library_stage_start')).toHaveLength(1));
    expect(n.callsOf('library_stage_start')[0]).toMatchObject({ request: { kind: 'edit', backdrop: { kind: 'generate', prompt: 'دیوار بژ' } } });
  });

  it('makes the backdrop from the refined text when chosen, else from the typed one', async () => {
    const n = native().onUntyped('photo_prompt_refine', {
      prompt: { text: 'beige wall, morning light', summary_fa: 'دیوار بژ صبح', notes_fa: [] },
      questions: [],
    });
    await openWith(n, ['r.jpg', 'b.jpg']);
    await userEvent.click(screen.getByLabelText('پس‌زمینهٔ تازه برای محصول'));
    await userEvent.click(screen.getByLabelText('ساخته با هوش مصنوعی'));
    typeInto(screen.getByLabelText('پس‌زمینه چه باشد'), 'دیوار بژ');
    await userEvent.click(screen.getByRole('button', { name: 'دقیق‌سازی برای مدل' }));
    expect(n.callsOf('photo_prompt_refine')[0]).toMatchObject({ request: { network: 'instagram', format: 'post', folder, rel_path: 'b.jpg' } });
    await userEvent.click(await screen.findByRole('button', { name: 'استفاده از این متن' }));
    expect(screen.getByLabelText(/متن دقیق‌شده با هوش مصنوعی: دیوار بژ صبح/)).toBeChecked();

    const prompts = () => n.callsOf('library_stage_start').map((c) => (c.request as { backdrop: { prompt: string } }).backdrop.prompt);
    await userEvent.click(trialButton());
    await waitFor(() => expect(prompts()).toEqual(['beige wall, morning light']));
    await emit(n, { state: 'failed', error: { code: 'imageai.unreachable', params: {} } });
    await userEvent.click(screen.getByLabelText(/متن خودم/));
    await userEvent.click(trialButton());
    await waitFor(() => expect(prompts()).toEqual(['beige wall, morning light', 'دیوار بژ']));
    await emit(n, { state: 'failed', error: { code: 'imageai.unreachable', params: {} } });

    typeInto(screen.getByLabelText('پس‌زمینه چه باشد'), ' روشن');
    expect(screen.queryByText('کدام متن برای ساخت به کار برود؟')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'دقیق‌سازی برای مدل' })).toBeEnabled();
  });

  it('tries the first usable photo, shows the result beside it, then makes the rest', async () => {
    const n = native().onUntyped('library_derived', [cutout('old', 10), cutout('e1', 30, 'edit'), cutout('new', 20)]);
    const panel = await openWith(n, ['r.jpg', 'a.jpg', 'b.jpg']);
    await userEvent.click(screen.getByLabelText('استوری'));
    await userEvent.click(screen.getByLabelText(/اجازه می‌دهم/));
    expect(sentenceOf(panel, /اول فقط یک عکس \(a\.jpg\)/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'آزمایش حذف پس‌زمینه روی عکس اول' }));
    await waitFor(() => expect(n.callsOf('library_stage_start')).toHaveLength(1));
    expect(n.callsOf('library_stage_start')[0]).toEqual({
      request: { kind: 'cutout', keys: [{ folder, rel_path: 'a.jpg' }], format: 'story', consent: true, backdrop: null, redo: true },
    });
    await emit(n, { state: 'running', done: 0, total: 1, current: 'a.jpg' });
    expect(sentenceOf(panel, /در حال آزمایش روی عکس اول — a\.jpg/)).toBeInTheDocument();
    expect(trialButton()).toBeDisabled();

    await emit(n, done(1));
    expect(await screen.findByText('نتیجهٔ آزمایش روی عکس اول (بدون پس‌زمینه)')).toBeInTheDocument();
    expect(n.callsOf('library_derived')[0]).toEqual({ folder, relPath: 'a.jpg' });
    expect(screen.getByAltText('نتیجهٔ آزمایش').getAttribute('src')).toContain('new.png');
    expect(screen.getByAltText('عکس اصلی')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'دوباره آزمایش روی عکس اول' })).toBeEnabled();

    await userEvent.click(screen.getByRole('button', { name: 'خوب است؛ ادامه با ۱ عکس دیگر' }));
    await waitFor(() => expect(n.callsOf('library_stage_start')).toHaveLength(2));
    expect(n.callsOf('library_stage_start')[1]).toEqual({
      request: { kind: 'cutout', keys: [{ folder, rel_path: 'b.jpg' }], format: 'story', consent: true, backdrop: null, redo: false },
    });
    await emit(n, { state: 'running', done: 0, total: 1, current: 'b.jpg' });
    expect(sentenceOf(panel, /در حال ساخت: ۰ از ۱ — b\.jpg/)).toBeInTheDocument();
    const reloads = n.callsOf('library_items').length;
    await emit(n, done(0, [{ rel_path: 'b.jpg', code: 'imageai.unreachable' }], 2));
    expect(await screen.findByText('۰ عکس دیگر ساخته شد، ۲ عکس همان‌جا ماند (کنار گذاشته یا از پیش ساخته)، ۱ عکس نشد؛ با عکس آزمایشی جمعاً ۱.')).toBeInTheDocument();
    expect(sentenceOf(screen.getByRole('list', { name: 'عکس‌هایی که نشد' }), /b\.jpg — سرویس ساخت تصویر در دسترس نیست/)).toBeInTheDocument();
    await waitFor(() => expect(n.callsOf('library_items').length).toBeGreaterThan(reloads));
  });

  const shop = [item('shop/01.jpg'), item('shop/02.jpg')];
  it.each([
    ['the trial hint', async () => {}, /اول فقط یک عکس \(01\.jpg\) ساخته می‌شود/, '01.jpg'],
    [
      'the trial progress',
      async (n: FakeNative) => {
        await userEvent.click(trialButton());
        await emit(n, { state: 'running', done: 0, total: 1, current: 'shop/01.jpg' });
      },
      /در حال آزمایش روی عکس اول — shop\/01\.jpg \(/,
      'shop/01.jpg',
    ],
    [
      'a photo the run could not make',
      async (n: FakeNative) => {
        await userEvent.click(trialButton());
        await emit(n, done(1));
        await userEvent.click(await screen.findByRole('button', { name: 'خوب است؛ ادامه با ۱ عکس دیگر' }));
        await waitFor(() => expect(n.callsOf('library_stage_start')).toHaveLength(2));
        await emit(n, done(0, [{ rel_path: 'shop/02.jpg', code: 'imageai.unreachable' }]));
        await screen.findByRole('list', { name: 'عکس‌هایی که نشد' });
      },
      /^shop\/02\.jpg — سرویس ساخت تصویر در دسترس نیست/,
      'shop/02.jpg',
    ],
  ])('keeps a file name left to right in %s', async (_, arrange, sentence, name) => {
    const n = native('onnx', shop).onUntyped('library_derived', [cutout('c', 5)]);
    const panel = await openWith(n, ['shop/01.jpg', 'shop/02.jpg']);
    await arrange(n);
    expectNameLeftToRight(panel, sentence, name);
  });

  it.each([
    ['nothing made and nothing failed', done(0), [cutout('x', 1)], { note: true, failures: [] as string[], next: false }],
    ['a photo failed', done(0, [{ rel_path: 'a.jpg', code: 'imageai.consent_required' }]), [], { note: false, failures: ['برای فرستادن عکس به سرویس ابری، کادر اجازه را بزنید.'], next: false }],
    ['made, but no picture of that kind', done(1), [cutout('e', 5, 'edit')], { note: false, failures: [], next: false }],
    ['made, but the derived list fails', done(1), 'fail', { note: false, failures: ['اطلاعات کتابخانه پذیرفته نشد. خانه‌ها را بررسی کنید.'], next: false }],
    ['made a cut-out', done(1), [cutout('c', 5)], { note: false, failures: [], next: true }],
  ])('a trial where %s', async (_, event, derived, want) => {
    const n = derived === 'fail' ? native().fail('library_derived', 'library.invalid') : native().onUntyped('library_derived', derived);
    await openWith(n, ['a.jpg', 'b.jpg']);
    await userEvent.click(trialButton());
    await waitFor(() => expect(n.callsOf('library_stage_start')).toHaveLength(1));
    await emit(n, event);
    await waitFor(() => expect(trialButton()).toBeEnabled());
    // Let the derived-picture read settle before looking for what it decides.
    await act(() => new Promise((settle) => setTimeout(settle, 0)));
    if (want.next) expect(await screen.findByRole('button', { name: 'خوب است؛ ادامه با ۱ عکس دیگر' })).toBeInTheDocument();
    else expect(screen.queryByRole('button', { name: /^خوب است/ })).not.toBeInTheDocument();
    if (want.note) expect(screen.getByText(NOTHING_MADE)).toBeInTheDocument();
    else expect(screen.queryByText(NOTHING_MADE)).not.toBeInTheDocument();
    const list = screen.queryByRole('list', { name: 'خطای آزمایش' });
    if (want.failures.length) await waitFor(() => expect(screen.getByRole('list', { name: 'خطای آزمایش' })).toHaveTextContent(want.failures[0]!));
    else expect(list).toBeNull();
  });

  it('ends the work with one usable photo after a good trial', async () => {
    await goodTrial(native().onUntyped('library_derived', [cutout('c', 5)]), ['a.jpg', 'r.jpg']);
    expect(screen.getByText('فقط همین یک عکس انتخاب شده بود و ساخته شد؛ در نمای بزرگ عکس می‌توانید آن را ذخیره کنید.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^خوب است/ })).not.toBeInTheDocument();
  });

  it('hides the trial result and the run button when the size changes after a good trial', async () => {
    await goodTrial(native().onUntyped('library_derived', [cutout('c', 5)]), ['a.jpg', 'b.jpg']);
    expect(screen.getByRole('button', { name: 'خوب است؛ ادامه با ۱ عکس دیگر' })).toBeInTheDocument();
    await userEvent.click(screen.getByLabelText('استوری'));
    expect(screen.queryByRole('button', { name: /^خوب است/ })).not.toBeInTheDocument();
    expect(screen.queryByText(/نتیجهٔ آزمایش روی عکس اول/)).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'آزمایش حذف پس‌زمینه روی عکس اول' })).toBeEnabled();
  });

  it.each([
    ['a refused start', (n: FakeNative) => n.fail('library_stage_start', 'imageai.consent_required'), null],
    ['a failed job', (n: FakeNative) => n, { state: 'failed', error: { code: 'imageai.consent_required', params: {} } }],
  ])('shows %s on the page and returns to setup', async (_, arrange, event) => {
    const n = arrange(native());
    await openWith(n, ['a.jpg', 'b.jpg']);
    await userEvent.click(trialButton());
    if (event) await emit(n, event);
    expect(await screen.findByRole('alert')).toHaveTextContent('برای فرستادن عکس به سرویس ابری، کادر اجازه را بزنید.');
    expect(trialButton()).toBeEnabled();
    expect(screen.queryByRole('button', { name: /^خوب است/ })).not.toBeInTheDocument();
  });

  it('ignores staging events while no job of its own runs', async () => {
    const n = native().onUntyped('library_derived', [cutout('c', 5)]);
    await openWith(n, ['a.jpg']);
    const reloads = n.callsOf('library_items').length;
    await emit(n, done(1));
    await emit(n, { state: 'failed', error: { code: 'imageai.unreachable', params: {} } });
    expect(n.callsOf('library_derived')).toHaveLength(0);
    expect(n.callsOf('library_items')).toHaveLength(reloads);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.queryByText(NOTHING_MADE)).not.toBeInTheDocument();
  });

  it.each([
    ['onnx', 'روی همین رایانه (مدل کوچک جدا کردن محصول)', false],
    ['comfy', 'روی همین رایانه (ComfyUI)', false],
    ['cloud', 'روی سرویس ابری', false],
    ['none', 'هنوز موتوری برای این مرحله آماده نیست؛ پایین‌تر انتخاب کنید', true],
  ])('names the cut-out engine %s', async (engine, line, noEngine) => {
    await openWith(native(engine), ['a.jpg']);
    expect(await screen.findByText(`اجرا می‌شود: ${line}`)).toBeInTheDocument();
    if (noEngine) expect(screen.getByText(NO_ENGINE)).toBeInTheDocument();
    else expect(screen.queryByText(NO_ENGINE)).not.toBeInTheDocument();
  });

  it.each([
    ['cloud', { place: 'cloud', title: 'تصویرساز', model: 'm1', provider: 'نمونه' }, 'تصویرساز (m1)، ابری از «نمونه»', false],
    ['this PC', { place: 'this_pc', title: 'فلوی محلی', model: '', provider: '' }, 'فلوی محلی روی همین رایانه', false],
    ['none', { place: 'none', title: '', model: '', provider: '' }, 'هنوز مدل تصویری انتخاب نشده؛ متن با قواعد عمومی نوشته می‌شود', true],
  ])('names the image model of a generated backdrop on %s', async (_, target, line, noEngine) => {
    await openWith(native().onUntyped('photo_prompt_target', target), ['a.jpg']);
    await userEvent.click(screen.getByLabelText('پس‌زمینهٔ تازه برای محصول'));
    await userEvent.click(screen.getByLabelText('ساخته با هوش مصنوعی'));
    expect(await screen.findByText(`اجرا می‌شود: ${line}`)).toBeInTheDocument();
    if (noEngine) expect(screen.getByText(NO_ENGINE)).toBeInTheDocument();
    else expect(screen.queryByText(NO_ENGINE)).not.toBeInTheDocument();
  });
});
