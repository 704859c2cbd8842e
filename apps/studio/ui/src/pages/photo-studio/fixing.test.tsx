import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { builtDuring } from '../../testing/built';
import type { FakeNative } from '../../testing/fakeNative';
import { brand, pathNow, signedInNative } from '../../testing/render';
import { fixCostNote, remakeStages, templatesForMade, type PlaceTemplate } from './fixing';
import { harmonizeBlock } from './HarmonizeBox';
import { local, openWithPhoto, picture, progress, row } from './testStudio';

describe('fixing a made picture', () => {
  const facts = { action: 'edit', cost_fa: 'هزینهٔ این اصلاح', recut_engine: 'this_pc', target: { provider: 'ابر تصویر', place: 'cloud' } };

  it.each([
    ['edit', facts, 'هزینهٔ این اصلاح'],
    ['regenerate', facts, 'یک تصویر از «ابر تصویر» با قیمت همان سرویس؛ فقط پس‌زمینهٔ ساخته‌شده فرستاده می‌شود، نه عکس محصول.'],
    ['regenerate', { ...facts, target: { provider: '', place: 'this_pc' } }, 'روی همین رایانه با ComfyUI: بی‌هزینه؛ فقط پس‌زمینه پردازش می‌شود.'],
    ['recompose', facts, 'بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود.'],
    ['color', facts, 'بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود.'],
    ['recut', facts, 'برش دوباره روی همین رایانه: بی‌هزینه و عکس بیرون نمی‌رود.'],
    ['recut', { ...facts, recut_engine: 'cloud' }, 'برش دوباره در سرویس ابری: عکس محصول با رضایت شما فرستاده می‌شود و هزینهٔ یک تصویر دارد.'],
    ['color', { ...facts, action: 'color', cost_fa: 'رایگان' }, 'رایگان'],
  ])('the cost of %s', (action, d, note) => expect(fixCostNote(action, d)).toBe(note));

  it.each([
    ['edit', 'edit', ['edit', 'compose']],
    ['harmonize', 'edit', ['edit', 'compose']],
    ['recut', 'cutout', ['cutout', 'compose']],
    ['recompose', 'compose', ['compose']],
    ['regenerate', 'backdrop', ['backdrop', 'compose']],
    ['color', 'backdrop', ['backdrop', 'compose']],
  ] as const)('a %s remake starts at %s', (kind, first, shown) => expect(remakeStages(kind)).toEqual({ first, shown }));

  it.each([
    [null, false, 'هیچ مدل ویرایش تصویر آماده نیست؛ در «موتور هر مرحله» بالای صفحه یکی را انتخاب یا وصل کنید.'],
    [{ engine: 'comfy', ready: false }, true, 'هیچ مدل ویرایش تصویر آماده نیست؛ در «موتور هر مرحله» بالای صفحه یکی را انتخاب یا وصل کنید.'],
    [{ engine: 'cloud', ready: true }, false, 'برای فرستادن تصویر به سرویس ابری باید اجازه بدهید.'],
    [{ engine: 'cloud', ready: true }, true, ''],
    [{ engine: 'comfy', ready: true }, false, ''],
  ])('why not harmonise %#', (route, consent, why) => expect(harmonizeBlock(route, consent)).toBe(why));

  it('offers installed templates with a photo place of the picture\u2019s size', () => {
    const t = (id: string, extra: Partial<PlaceTemplate>): PlaceTemplate => ({ template_id: id, title_fa: id, formats: ['post_4x5'], state: 'installed', photo_place: true, ...extra });
    const items = [t('a', {}), t('b', { state: 'available' }), t('c', { photo_place: false }), t('d', { formats: ['story_9x16'] }), t('e', { state: 'update', formats: ['post_1x1'] })];
    expect(templatesForMade(items, 'post').map((x) => x.template_id)).toEqual(['a', 'e']);
    expect(templatesForMade(items, 'story').map((x) => x.template_id)).toEqual(['d']);
  });
});

const b1 = brand('b1', 'کافه');
const editRoute = (engine: string, ready: boolean) => ({
  choice: { generate: 'auto', edit: 'auto', cutout: 'auto' },
  route: { generate: { engine, ready }, edit: { engine, ready }, cutout: { engine: 'onnx', ready: true } },
});
const templates = [
  { template_id: 't/1', title_fa: 'پاییزه', formats: ['post_4x5'], state: 'installed', photo_place: true, suggested: true },
  { template_id: 't2', title_fa: 'بی‌جا', formats: ['post_4x5'], state: 'installed', photo_place: false },
];

function native(route = editRoute('cloud', true)) {
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/photos'] })
    .on('get_platform_formats', { formats: [row('instagram', 'post', 1080, 1350)] })
    .on('photo_studio_status', local)
    .on('list_folder_images', { files: [{ rel_path: 'p1.jpg' }], truncated: false })
    .on('photo_studio_start', 'job-1')
    .on('photo_remake_start', 'job-2')
    .on('image_route_read', route)
    .on('desktop_templates', { items: templates, online: true })
    .on('template_project_use_made', { project_id: 'pr/9' });
}


async function made(n: FakeNative) {
  const user = await openWithPhoto(n);
  const make = screen.getByRole('button', { name: 'ساخت تصویر' });
  await waitFor(() => expect(make).toBeEnabled());
  await user.click(make);
  await waitFor(() => expect(n.callsOf('photo_studio_start')).toHaveLength(1));
  progress(n, { job_id: 'job-1', state: 'done', result: { project_id: 'p', output: picture('aaaaaaaaaaaa1111'), session_id: 's1', attempt: 1 } });
  await screen.findByText('نتیجه');
  return user;
}

describe('photo studio fixes', () => {
  builtDuring(['/photo-studio', 'photo_studio_status', 'photo_studio_start', 'photo_remake_start', 'image_route_read', 'desktop_templates', 'template_project_use_made']);

  it('harmonises through the cloud only with consent, follows the remake and compares before and after', async () => {
    const n = native();
    const user = await made(n);
    await user.click(screen.getByText('یکپارچه‌سازی محصول و پس‌زمینه (اختیاری)'));
    expect(await screen.findByText(/این کار با سرویس ابری انجام می‌شود و هزینه دارد/)).toBeInTheDocument();
    const start = screen.getByRole('button', { name: 'یکپارچه‌سازی' });
    expect(start).toBeDisabled();
    expect(screen.getByText('برای فرستادن تصویر به سرویس ابری باید اجازه بدهید.')).toBeInTheDocument();
    await user.click(screen.getByLabelText(/^اجازه می‌دهم این تصویر برای یکپارچه‌سازی/));
    await user.type(screen.getByLabelText('توضیح دلخواه برای نور و فضا (اختیاری)'), ' نور عصر ');
    await user.click(start);
    expect(n.callsOf('photo_remake_start')).toEqual([
      {
        request: {
          session_id: 's1',
          from: 1,
          kind: 'harmonize',
          prompt: '',
          prompt_user: 'نور عصر',
          keep_seed: false,
          marks: [],
          strength: 0.6,
          placement: null,
          color: null,
          engine: null,
          consent: true,
          diagnosis: {},
        },
      },
    ]);
    const steps = within(await screen.findByRole('region', { name: 'در حال ساخت دوباره' })).getAllByRole('listitem');
    expect(steps.map((s) => s.textContent)).toEqual(['اصلاح بخشی از پس‌زمینه — در حال انجام', 'قرار دادن مدل روی پس‌زمینه و لوگو']);
    expect(screen.getByRole('button', { name: 'یکپارچه‌سازی' })).toBeDisabled();

    progress(n, { job_id: 'job-2', state: 'done', result: { project_id: 'p', output: picture('bbbbbbbbbbbb2222'), session_id: 's1', attempt: 2 } });
    await screen.findByText(/^نتیجه \(تلاش/);
    expect(screen.getByAltText('تصویر ساخته‌شده').getAttribute('src')).toMatch(/\?v=bbbbbbbbbbbb$/);
    await user.click(screen.getByLabelText('پیش از اصلاح'));
    expect(screen.getByAltText('تصویر پیش از اصلاح').getAttribute('src')).toMatch(/\?v=aaaaaaaaaaaa$/);
  });

  it('a refused remake clears the stages and shows why', async () => {
    const n = native(editRoute('comfy', true)).fail('photo_remake_start', 'photo.busy');
    const user = await made(n);
    await user.click(screen.getByText('یکپارچه‌سازی محصول و پس‌زمینه (اختیاری)'));
    expect(await screen.findByText(/این کار روی همین رایانه انجام می‌شود و تصویر بیرون نمی‌رود/)).toBeInTheDocument();
    expect(screen.queryByLabelText(/^اجازه می‌دهم این تصویر برای یکپارچه‌سازی/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'یکپارچه‌سازی' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(screen.queryByRole('region', { name: 'در حال ساخت دوباره' })).toBeNull();
    expect(n.callsOf('photo_remake_start')[0]).toMatchObject({ request: { consent: false, prompt_user: '' } });
    expect(screen.queryByRole('group', { name: 'مقایسه' })).toBeNull();
  });

  it('puts the picture into a template with a photo place and opens the project', async () => {
    const n = native();
    const user = await made(n);
    await user.click(screen.getByRole('button', { name: 'در قالب بگذار' }));
    const section = await screen.findByRole('region', { name: 'در کدام قالب بگذاریم؟' });
    expect(within(section).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['پاییزه — پیشنهادی برای این برندانتخاب']);
    await user.click(within(section).getByRole('button', { name: 'گذاشتن در قالب پاییزه' }));
    expect(n.callsOf('template_project_use_made')).toEqual([{ templateId: 't/1', sessionId: 's1', attempt: 1 }]);
    await waitFor(() => expect(pathNow()).toBe('/templates/projects/pr%2F9'));
  });

  it('says when no template fits, and a failed placing can be tried again', async () => {
    const n = native().fail('template_project_use_made', 'template.unavailable');
    const user = await made(n);
    await user.click(screen.getByRole('button', { name: 'در قالب بگذار' }));
    const choose = await screen.findByRole('button', { name: 'گذاشتن در قالب پاییزه' });
    await user.click(choose);
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(choose).toBeEnabled();
  });
});

describe('placing without a fitting template', () => {
  builtDuring(['/photo-studio', 'photo_studio_status', 'photo_studio_start', 'desktop_templates', 'template_project_use_made']);

  it('names the lack and links the templates page', async () => {
    const n = native().on('desktop_templates', { items: [templates[1]], online: false });
    const user = await made(n);
    await user.click(screen.getByRole('button', { name: 'در قالب بگذار' }));
    expect(await screen.findByText(/^قالب نصب‌شده‌ای که برای این اندازه جای عکس داشته باشد نیست./)).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'دیدن قالب‌ها' })).toHaveAttribute('href', '/templates');
  });
});
