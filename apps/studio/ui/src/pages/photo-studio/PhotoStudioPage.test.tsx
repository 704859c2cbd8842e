import { StrictMode } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { PageAssistantProvider, useCurrentPageContext } from '../../assistant/pageContext';
import { AppProvider } from '../../core/AppProvider';
import type { FakeNative } from '../../testing/fakeNative';
import type { ImageTarget, StudioStatus } from '../../core/commands.gen';
import { attempt, formatTable, localCutout, picture, platformFormat, sessionView, studioStatus } from '../../testing/photoStudio';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import { nativeBrand } from '../../testing/workRecords';
import { PhotoStudioPage } from './PhotoStudioPage';
import { COMFY_CUTOUT_HINT, isValidColor, isValidPrompt, makingStages, parsePhotoProgress, pictureUrl, togglePick } from './studio';

const row = platformFormat;

const FORMATS = [row('instagram', 'post', 1080, 1350), row('instagram', 'story', 1080, 1920), row('instagram', 'carousel', 1080, 1350, [2, 10])];
const b1 = brand('b1', 'کافه', { accounts: [{ id: 'a1', platform: 'instagram', label: '@cafe', ready: true }] });
const local = studioStatus('this_pc');

function native(status: StudioStatus = local) {
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/photos'] })
    .on('get_platform_formats', formatTable(FORMATS))
    .on('photo_studio_status', status)
    .on('list_folder_images', { files: Array.from({ length: 12 }, (_, i) => ({ rel_path: `p${i + 1}.jpg`, size: 1 })), truncated: false })
    .on('photo_studio_start', 'job-1')
    .on('photo_studio_start_carousel', 'job-c')
    .on('add_carousel_to_queue', { id: 'q1', status: 'queued' })
    .on('get_queue', { items: [], brand: nativeBrand(b1) });
}

const makeButton = () => screen.getByRole('button', { name: /^(ساخت تصویر|در حال ساخت\.\.\.)$/ });
const progress = (n: FakeNative, payload: Record<string, unknown>) => act(() => n.emitUntyped('photo-studio-progress', payload));

async function openWithPhoto(n: FakeNative) {
  const user = userEvent.setup();
  renderApp(n, '/photo-studio');
  await screen.findByText(/حذف پس‌زمینه: آماده/);
  await user.click(await screen.findByRole('button', { name: /p1\.jpg/ }));
  return user;
}

describe('photo studio vocabulary', () => {
  it.each([
    ['#f3e6d3', true],
    ['#F3E6D3', true],
    ['f3e6d3', false],
    ['#f3e6d', false],
    ['#f3e6d3a', false],
    ['#g3e6d3', false],
  ])('the colour %j is valid: %s', (color, valid) => expect(isValidColor(color)).toBe(valid));

  it('takes a wish of up to 1200 characters that is not blank', () => {
    expect(isValidPrompt('  ')).toBe(false);
    expect(isValidPrompt('😀'.repeat(1200))).toBe(true);
    expect(isValidPrompt('a'.repeat(1201))).toBe(false);
  });

  it.each([
    ['not a record', 'x', null],
    ['no job id', { state: 'cutout' }, null],
    ['a numeric job id', { job_id: 7, state: 'cutout' }, null],
    ['an unknown state', { job_id: 'j', state: 'resting' }, null],
    ['a stage with slides', { job_id: 'j', state: 'backdrop', slide: 2, slides: 3, result: { x: 1 }, prompt: 'p' }, { job: 'j', state: 'backdrop', slide: 2, slides: 3, result: null, error: null, prompt: null }],
    ['done with its prompt', { job_id: 'j', state: 'done', result: { a: 1 }, prompt: 'warm wall', slide: null }, { job: 'j', state: 'done', slide: null, slides: null, result: { a: 1 }, error: null, prompt: 'warm wall' }],
  ])('reads a progress payload: %s', (_, payload, read) => expect(parsePhotoProgress(payload)).toEqual(read));

  it('keeps a failed event\'s error code', () => {
    expect(parsePhotoProgress({ job_id: 'j', state: 'failed', error: { code: 'imageai.gpu_held_by_text_model', params: { free_mb: 900, need_mb: 4000 } } })?.error?.code).toBe('imageai.gpu_held_by_text_model');
  });

  it('appends picks in click order up to the maximum and drops one clicked again', () => {
    let picks: string[] = [];
    for (const p of ['a', 'b', 'c']) picks = togglePick(picks, p, 2);
    expect(picks).toEqual(['a', 'b']);
    expect(togglePick(picks, 'a', 2)).toEqual(['b']);
  });

  it('starts a generated backdrop at the prompt, a carousel at the backdrop, a colour at the cutout', () => {
    expect(makingStages(true, false)).toEqual({ shown: ['prompt', 'cutout', 'backdrop', 'compose'], first: 'prompt' });
    expect(makingStages(false, true).first).toBe('backdrop');
    expect(makingStages(false, false)).toEqual({ shown: ['cutout', 'backdrop', 'compose'], first: 'cutout' });
  });

  it('addresses a remade picture at the same path anew', () => {
    const url = (p: string) => `asset://${p}`;
    expect(pictureUrl(url, picture('0123456789abcdef'))).toBe('asset:///ws/p/out.jpg?v=0123456789ab');
    expect(pictureUrl(url, picture('fedcba9876543210'))).not.toBe(pictureUrl(url, picture('0123456789abcdef')));
  });
});

describe('photo studio page', () => {
  it('asks for a brand first', async () => {
    renderApp(signedInNative([b1]).on('photo_studio_status', local).on('get_platform_formats', formatTable(FORMATS)), '/photo-studio');
    expect(await screen.findByText('ابتدا برندی را که برایش کار می‌کنید انتخاب کنید.')).toBeInTheDocument();
  });

  it('makes a colour picture: the request, the stages, events of other jobs ignored, the result', async () => {
    const n = native({ ...local, brand_color: '#112233' });
    const user = await openWithPhoto(n);
    expect(screen.getByText(/حافظهٔ گرافیک آزاد: ۸|حافظهٔ گرافیک آزاد: 8/)).toBeInTheDocument();
    await waitFor(() => expect(makeButton()).toBeEnabled());
    await user.click(makeButton());
    await waitFor(() => expect(n.callsOf('photo_studio_start')).toHaveLength(1));
    expect(n.callsOf('photo_studio_start')[0]).toEqual({
      request: { folder: '/home/mina/photos', rel_path: 'p1.jpg', network: 'instagram', format: 'post', backdrop: { kind: 'color', color: '#112233' }, consent_sha256: null, consent: false },
      refined: false,
    });
    await screen.findByText('در حال ساخت...');
    expect(screen.getByText(/جدا کردن مدل از پس‌زمینهٔ عکس — در حال انجام/)).toBeInTheDocument();
    progress(n, { job_id: 'other', state: 'compose' });
    expect(screen.getByText(/جدا کردن مدل از پس‌زمینهٔ عکس — در حال انجام/)).toBeInTheDocument();
    progress(n, { job_id: 'job-1', state: 'engine' });
    const steps = within(screen.getByRole('region', { name: 'در حال ساخت' })).getAllByRole('listitem');
    expect(steps[0]).toHaveTextContent('روشن کردن ComfyUI همین رایانه (تا سه دقیقه) — در حال انجام');
    progress(n, { job_id: 'job-1', state: 'done', result: { project_id: 'p', output: picture('aaaaaaaaaaaaBBBB'), session_id: 's1', attempt: 2 } });
    expect(await screen.findByText('نتیجه (تلاش 2)')).toBeInTheDocument();
    expect(screen.getByAltText('تصویر ساخته‌شده').getAttribute('src')).toMatch(/\?v=aaaaaaaaaaaa$/);
    expect(screen.queryByRole('region', { name: 'در حال ساخت' })).not.toBeInTheDocument();
  });

  it('a generated backdrop starts at writing the prompt and sends the trimmed wish', async () => {
    const n = native();
    const user = await openWithPhoto(n);
    await user.click(screen.getByRole('radio', { name: /ساخت پس‌زمینه با هوش مصنوعی/ }));
    const box = document.getElementById('backdrop-prompt') as HTMLTextAreaElement;
    await user.clear(box);
    await user.type(box, '  دیوار آجری  ');
    await user.click(makeButton());
    await waitFor(() => expect(n.callsOf('photo_studio_start')).toHaveLength(1));
    expect(n.callsOf('photo_studio_start')[0]).toMatchObject({ request: { backdrop: { kind: 'generate', prompt: 'دیوار آجری', seed: null } }, refined: false });
    expect(screen.getByText(/نوشتن توضیح پس‌زمینه برای مدل تصویر — در حال انجام/)).toBeInTheDocument();
  });

  it.each([
    ['no photo', native(), false, 'یک عکس انتخاب کنید.'],
    ['no background removal', native(studioStatus('this_pc', null, { cutout: false, generate: false })), true, 'حذف پس‌زمینه روی این رایانه آماده نیست؛ در تنظیمات «هوش روی همین رایانه» را روشن کنید.'],
    ['a cloud service without consent', native(studioStatus('remote', null, { provider: 'ابرک' })), true, 'برای کار با سرویس ابری، رضایت را بالا تأیید کنید.'],
  ])('cannot make with %s and says why', async (_, n, pick, why) => {
    const user = userEvent.setup();
    renderApp(n, '/photo-studio');
    if (pick) await user.click(await screen.findByRole('button', { name: /p1\.jpg/ }));
    await waitFor(() => expect(screen.getByText(why)).toBeInTheDocument());
    expect(makeButton()).toBeDisabled();
  });

  describe('without background removal', () => {
    const PART_HINT = 'حذف پس‌زمینه روی این رایانه آماده نیست؛ در تنظیمات «هوش روی همین رایانه» را روشن کنید.';
    it.each([
      ['the switch is not in this build', localCutout('unavailable', 'feature.not_ready'), COMFY_CUTOUT_HINT, true],
      ['this PC cannot run it', localCutout('unavailable', 'ram.insufficient'), COMFY_CUTOUT_HINT, true],
      ['the switch can be turned on', localCutout('available', null), PART_HINT, false],
    ])('names the road that works when %s', async (_, features, hint, link) => {
      const n = native(studioStatus('this_pc', null, { cutout: false, generate: false })).on('local_ai_status', features);
      const user = userEvent.setup();
      renderApp(n, '/photo-studio');
      await user.click(await screen.findByRole('button', { name: /p1\.jpg/ }));
      await waitFor(() => expect(screen.getByText(hint)).toBeInTheDocument());
      expect(makeButton()).toBeDisabled();
      const road = screen.queryByRole('link', { name: 'رفتن به ComfyUI در تنظیمات' });
      if (link) expect(road).toHaveAttribute('href', '/settings#comfy');
      else expect(road).toBeNull();
    });

    it('takes the hint back once the person\'s ComfyUI cuts out', async () => {
      let cutout = false;
      const n = native()
        .on('photo_studio_status', () => studioStatus('this_pc', null, { cutout }))
        .on('local_ai_status', localCutout('unavailable', 'feature.not_ready'));
      const user = userEvent.setup();
      renderApp(n, '/photo-studio');
      await user.click(await screen.findByRole('button', { name: /p1\.jpg/ }));
      await screen.findByText(COMFY_CUTOUT_HINT);
      cutout = true;
      act(() => n.emitUntyped('image-engine', null));
      await waitFor(() => expect(makeButton()).toBeEnabled());
      expect(screen.queryByText(COMFY_CUTOUT_HINT)).toBeNull();
    });
  });

  it('writes the free graphics memory in Persian digits', async () => {
    renderApp(native(studioStatus('this_pc', null, { free_vram_mb: 300 })), '/photo-studio');
    const line = await screen.findByText(/حافظهٔ گرافیک آزاد/);
    expect(line.textContent).toBe('روی همین رایانه انجام می‌شود؛ عکس از رایانه بیرون نمی‌رود. حذف پس‌زمینه: آماده، ساخت پس‌زمینه: آماده، حافظهٔ گرافیک آزاد: ۰ گیگابایت.');
  });

  it('sends the photo to a cloud service only with the consent ticked', async () => {
    const n = native(studioStatus('remote', null, { provider: 'ابرک' }));
    const user = await openWithPhoto(n);
    await user.click(screen.getByRole('checkbox', { name: /به «ابرک» فرستاده شود/ }));
    await user.click(makeButton());
    await waitFor(() => expect(n.callsOf('photo_studio_start')[0]).toMatchObject({ request: { consent: true } }));
  });

  it('refuses a colour without the hash and names the format', async () => {
    const user = await openWithPhoto(native());
    const colour = screen.getByRole('textbox', { name: /رنگ پس‌زمینه/ });
    await user.clear(colour);
    await user.type(colour, 'f3e6d3');
    expect(screen.getByText('رنگ را به شکل #rrggbb بنویسید.')).toBeInTheDocument();
    expect(makeButton()).toBeDisabled();
  });

  it('a failed job with the GPU held by the text model offers to free it and make again', async () => {
    const n = native().on('gpu_free_text_model', { router: true, loaded: null, busy: false, switched: 'image', auto_switch: false });
    const user = await openWithPhoto(n);
    await user.click(makeButton());
    await screen.findByText('در حال ساخت...');
    progress(n, { job_id: 'job-1', state: 'failed', error: { code: 'imageai.gpu_held_by_text_model', params: { free_mb: 900, need_mb: 4000 } } });
    await user.click(await screen.findByRole('button', { name: 'آزاد کردن کارت گرافیک و ساخت دوباره' }));
    await waitFor(() => expect(n.callsOf('photo_studio_start')).toHaveLength(2));
  });

  it('a carousel: an eleventh pick does nothing, one pick is refused, the slides go to the queue', async () => {
    const n = native();
    const user = userEvent.setup();
    renderApp(n, '/photo-studio');
    await screen.findByText(/حذف پس‌زمینه: آماده/);
    await user.click(screen.getByRole('radio', { name: 'کاروسل (چند عکس روی یک پس‌زمینه)' }));
    await user.click(await screen.findByRole('button', { name: 'p1.jpg' }));
    expect(screen.getByText('کاروسل باید بین 2 و 10 عکس داشته باشد.')).toBeInTheDocument();
    expect(makeButton()).toBeDisabled();
    for (let i = 2; i <= 11; i++) await user.click(screen.getByRole('button', { name: new RegExp(`p${i}\\.jpg$`) }));
    expect(screen.getByRole('button', { name: 'اسلاید 10 — p10.jpg' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'p11.jpg' })).toHaveAttribute('aria-pressed', 'false');
    await user.click(makeButton());
    await waitFor(() => expect(n.callsOf('photo_studio_start_carousel')).toHaveLength(1));
    const request = n.callsOf('photo_studio_start_carousel')[0]!.request as { rel_paths: string[]; network: string; consent_sha256: unknown[] };
    expect(request.rel_paths).toEqual(Array.from({ length: 10 }, (_, i) => `p${i + 1}.jpg`));
    expect(request).toMatchObject({ network: 'instagram', consent_sha256: [] });
    expect(screen.getByText(/ساخت پس‌زمینه — در حال انجام/)).toBeInTheDocument();
    progress(n, { job_id: 'job-c', state: 'backdrop', slide: 3, slides: 10 });
    expect(screen.getByText(/\(اسلاید 3 از 10\)/)).toBeInTheDocument();
    progress(n, { job_id: 'job-c', state: 'done', result: { project_id: 'pc', slides: [picture('1111111111111111'), picture('2222222222222222')] } });
    expect(await screen.findByAltText('اسلاید 2')).toBeInTheDocument();
    const add = screen.getByRole('button', { name: 'افزودن کاروسل به صف' });
    expect(add).toBeDisabled();
    await user.type(screen.getByRole('textbox', { name: 'عنوان کاروسل' }), ' پاییز ');
    await user.click(screen.getByRole('checkbox', { name: '@cafe' }));
    await user.click(add);
    await waitFor(() => expect(pathNow()).toBe('/queue'));
    expect(n.callsOf('add_carousel_to_queue')[0]).toMatchObject({
      request: { tenant_id: b1.tenant_id, brand_id: 'b1', network: 'instagram', project_id: 'pc', account_ids: ['a1'], title: 'پاییز', scheduled_at: null },
    });
  });

  it('reopens a session at its last attempt with a picture, or says the picture is gone', async () => {
    const attempts = [attempt(1, 'abc', { path: '/ws/a1.jpg', width: 1080, height: 1920 }), attempt(2, '', { path: null, width: null, height: null })];
    const story = sessionView(attempts);
    story.session.format = 'story';
    const gone = sessionView([attempts[1]!]);
    gone.session.id = 's2';
    const n = native().on('photo_session_read', (a) => (a.sessionId === 's1' ? story : gone));
    const { unmount } = renderApp(n, '/photo-studio?session=s1');
    expect(await screen.findByText('نتیجه')).toBeInTheDocument();
    // A size reads left to right inside the right-to-left page.
    expect(screen.getByText('1080×1920').closest('bdi')).toHaveAttribute('dir', 'ltr');
    expect((screen.getByRole('combobox', { name: 'شبکه و اندازه' }) as HTMLSelectElement).value).toBe('instagram/story');
    unmount();
    renderApp(n, '/photo-studio?session=s2');
    expect(await screen.findByText('عکس این جلسه دیگر روی رایانه نیست.')).toBeInTheDocument();
  });

  it('saves the result on the PC under the photo\'s name', async () => {
    const n = native().on('plugin:dialog|save', '/home/mina/out.jpg').on('photo_output_save', null);
    const user = await openWithPhoto(n);
    await user.click(makeButton());
    await screen.findByText('در حال ساخت...');
    progress(n, { job_id: 'job-1', state: 'done', result: { project_id: 'p', output: picture('abcdefabcdefabcd'), session_id: 's9', attempt: 1 } });
    await user.click(await screen.findByRole('button', { name: 'ذخیره روی رایانه' }));
    expect(await screen.findByText('تصویر روی رایانه ذخیره شد.')).toBeInTheDocument();
    expect((n.callsOf('plugin:dialog|save')[0]!.options as { defaultPath: string }).defaultPath).toBe('p1.jpg');
    expect(n.callsOf('photo_output_save')[0]).toEqual({ sessionId: 's9', attempt: 1, dest: '/home/mina/out.jpg' });
  });

  it('keeps the settings of a made picture as a recipe', async () => {
    const n = native().on('recipe_save', (a) => ({
      schema: 'recipe/1',
      id: 'r1',
      owner: 'u1',
      title_fa: a.recipe.title_fa,
      kinds: a.recipe.kinds ?? [],
      scenario: null,
      answers: {},
      templates: {},
      backdrop: null,
      schedule: false,
      notes: '',
      runs: 0,
      last_run_at: null,
      runnable: true,
    }));
    const user = await openWithPhoto(n);
    await user.click(makeButton());
    await screen.findByText('در حال ساخت...');
    progress(n, { job_id: 'job-1', state: 'done', result: { project_id: 'p', output: picture('abcdefabcdefabcd'), session_id: 's9', attempt: 1 } });
    await user.type(await screen.findByLabelText('نام دستور'), 'پست رنگی');
    await user.click(screen.getByRole('button', { name: 'ذخیره به‌عنوان دستور' }));
    await waitFor(() => expect(n.callsOf('recipe_save')).toHaveLength(1));
    expect(n.callsOf('recipe_save')[0]).toEqual({
      recipe: { title_fa: 'پست رنگی', kinds: ['post'], scenario: null, answers: {}, templates: {}, backdrop: null, schedule: false, notes: '' },
    });
  });
});

describe('photo studio with the prompt refiner', () => {

  const target: ImageTarget = { title: 'SDXL', model: 'sdxl', provider: '', place: 'this_pc', profile: '', edit: 'none', max_chars: 0 };
  const draft = { text: 'a warm plaster wall, soft light', summary_fa: 'دیوار گرم', notes_fa: ['نوشته حذف شد'] };

  it('a refined prompt starts the job at the cutout and is sent as refined; editing the wish drops it', async () => {
    const n = native().on('photo_prompt_target', target).on('photo_prompt_refine', { target, prompt: draft, questions: [] });
    const user = await openWithPhoto(n);
    await user.click(screen.getByRole('radio', { name: /ساخت پس‌زمینه با هوش مصنوعی/ }));
    expect(await screen.findByText('برای: SDXL روی همین رایانه')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'دقیق‌سازی برای مدل' }));
    expect(n.callsOf('photo_prompt_refine')[0]).toEqual({
      request: { text: 'پس‌زمینهٔ ساده و گرم استودیویی، دیوار بی‌نقش با نور نرم', network: 'instagram', format: 'post', folder: '/home/mina/photos', rel_path: 'p1.jpg', answers: [] },
    });
    await user.click(await screen.findByRole('button', { name: 'استفاده از این متن' }));
    expect((document.getElementById('model-prompt') as HTMLTextAreaElement).value).toBe(draft.text);
    await user.click(makeButton());
    await waitFor(() => expect(n.callsOf('photo_studio_start')).toHaveLength(1));
    expect(n.callsOf('photo_studio_start')[0]).toMatchObject({ request: { backdrop: { kind: 'generate', prompt: draft.text } }, refined: true });
    expect(screen.getByText(/جدا کردن مدل از پس‌زمینهٔ عکس — در حال انجام/)).toBeInTheDocument();
    expect(screen.queryByText(/نوشتن توضیح پس‌زمینه برای مدل تصویر/)).not.toBeInTheDocument();
  });

  it('drops an answer asked about a wish the person has changed since', async () => {
    const n = native().on('photo_prompt_target', target).hold('photo_prompt_refine');
    const user = await openWithPhoto(n);
    await user.click(screen.getByRole('radio', { name: /ساخت پس‌زمینه با هوش مصنوعی/ }));
    expect(await screen.findByText('برای: SDXL روی همین رایانه')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'دقیق‌سازی برای مدل' }));
    await waitFor(() => expect(n.pendingCalls('photo_prompt_refine')).toHaveLength(1));
    await user.type(document.getElementById('backdrop-prompt') as HTMLTextAreaElement, ' و گلدان');
    await act(async () => n.resolveNext('photo_prompt_refine', { target, prompt: draft, questions: [] }));
    expect(screen.queryByRole('button', { name: 'استفاده از این متن' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'دقیق‌سازی برای مدل' })).toBeEnabled();
  });

  it('asks the questions first, presets the recommended option and sends an other answer trimmed', async () => {
    const n = native()
      .on('photo_prompt_target', { ...target, place: 'none', title: '', model: '' })
      .on('photo_prompt_refine', (a) =>
        (a.request.answers ?? []).length === 0
          ? { target, prompt: null, questions: [{ id: 'q1', text: 'چه فصلی؟', options: ['پاییز', 'بهار'] }, { id: 'q2', text: 'چه نوری؟', options: ['نرم'] }] }
          : { target, prompt: draft, questions: [] },
      );
    const user = await openWithPhoto(n);
    await user.click(screen.getByRole('radio', { name: /ساخت پس‌زمینه با هوش مصنوعی/ }));
    expect(await screen.findByText('برای: هنوز مدل تصویری انتخاب نشده؛ متن با قواعد عمومی نوشته می‌شود')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'دقیق‌سازی برای مدل' }));
    expect(await screen.findByRole('radio', { name: 'پاییز (پیشنهادی)' })).toBeChecked();
    const light = screen.getByRole('group', { name: 'چه نوری؟' });
    await user.click(within(light).getByRole('radio', { name: 'پاسخ دیگر' }));
    const write = screen.getByRole('button', { name: 'نوشتن متن با این پاسخ‌ها' });
    expect(write).toBeDisabled();
    await user.type(screen.getByRole('textbox', { name: 'پاسخ دیگر به: چه نوری؟' }), '  غروب  ');
    await user.click(write);
    await waitFor(() => expect(n.callsOf('photo_prompt_refine')).toHaveLength(2));
    expect((n.callsOf('photo_prompt_refine')[1]!.request as { answers: unknown }).answers).toEqual([
      { question: 'چه فصلی؟', answer: 'پاییز' },
      { question: 'چه نوری؟', answer: 'غروب' },
    ]);
    expect(await screen.findByText('نوشته حذف شد')).toBeInTheDocument();
  });
});

describe('photo studio for the assistant', () => {

  let read: ReturnType<typeof useCurrentPageContext> = () => null;
  function Probe() {
    read = useCurrentPageContext();
    return null;
  }

  it('fills the wish within its limit and refuses the fields it does not show', async () => {
    native().install();
    render(
      <StrictMode>
        <MemoryRouter initialEntries={['/photo-studio']}>
          <AppProvider>
            <PageAssistantProvider>
              <PhotoStudioPage />
              <Probe />
            </PageAssistantProvider>
          </AppProvider>
        </MemoryRouter>
      </StrictMode>,
    );
    await waitFor(() => expect(read()?.summary).toBe('ساخت پست یا استوری از عکس محصول: جدا کردن مدل از پس‌زمینه، پس‌زمینهٔ رنگی یا هوشمند و لوگو.'));
    const ctx = read()!;
    expect(ctx.fields!.map((f) => [f.id, f.max_chars, f.elementId])).toEqual([['prompt', 1200, 'backdrop-prompt']]);
    expect(ctx.actions).toEqual([]);
    expect.soft(ctx.fill!('prompt', 'x'.repeat(1201))).toBe(false);
    expect.soft(ctx.fill!('model_prompt', 'a wall')).toBe(false);
    expect.soft(ctx.fill!('carousel_title', 'پاییز')).toBe(false);
    await act(async () => expect(ctx.fill!('prompt', 'دیوار آجری')).toBe(true));
    await waitFor(() => expect(read()!.fields![0]!.value).toBe('دیوار آجری'));
  });
});
