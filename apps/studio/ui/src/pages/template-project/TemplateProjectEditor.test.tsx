import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { err, type FakeNative } from '../../testing/fakeNative';
import { AppProbe, appNow, brand, renderApp, signedInNative } from '../../testing/render';
import type { ProjectExport } from '../../core/commands.gen';
import { estimate, nativeBrand } from '../../testing/workRecords';
import { planStep, planView } from '../../testing/assistant';
import { exportBlocked } from './TemplateProjectEditor';
import {
  looksLikeContact,
  placeWrittenTexts,
  slotLabels,
  textSlotProblem,
  withColor,
  withHidden,
  withPhoto,
  withTexts,
  type ProjectFormat,
  type ProjectView,
  type Recipe,
  type Slot,
} from './project';

const b1 = brand('b1', 'کافه');

const slot = (id: string, kind: string, over: Partial<Slot> = {}): Slot => ({
  id,
  role: '',
  kind,
  label_fa: null,
  required: false,
  max_chars: null,
  lines: null,
  direction: null,
  text: null,
  sample: null,
  image: null,
  hidden: false,
  color: null,
  ...over,
});
const format = (f: Omit<ProjectFormat, 'padded'> & { padded?: boolean }): ProjectFormat => ({ padded: false, ...f });

describe('text checks', () => {
  it.each([
    ['a tab', { max_chars: null, lines: null }, 'الف\tب', 'این متن نویسهٔ نامعتبر دارد.'],
    ['a control character beats the length', { max_chars: 1, lines: null }, 'abc\u0007', 'این متن نویسهٔ نامعتبر دارد.'],
    ['a line break is allowed', { max_chars: null, lines: 2 }, 'یک\nدو', ''],
    ['exactly max_chars plus tatweels', { max_chars: 4, lines: null }, 'سلـــام', ''],
    ['one over max_chars', { max_chars: 4, lines: null }, 'سلامت', 'حداکثر ۴ نویسه مجاز است.'],
    ['an emoji counts once', { max_chars: 2, lines: null }, '😀😀', ''],
    ['too many lines', { max_chars: null, lines: 2 }, 'یک\nدو\nسه', 'حداکثر ۲ خط مجاز است.'],
  ])('%s', (_name, slot, value, problem) => expect(textSlotProblem(slot, value)).toBe(problem));
});

describe('slot names', () => {
  it('numbers a repeated name in Persian digits, in slot order', () => {
    const slots: Slot[] = [
      slot('a', 'text', { role: 'title', label_fa: '' }),
      slot('b', 'image', { role: 'photo', label_fa: ' عکس محصول ' }),
      slot('c', 'text', { role: 'subtitle', label_fa: 'عنوان' }),
      slot('d', 'color'),
    ];
    expect(slotLabels(slots)).toEqual({ a: 'عنوان ۱', b: 'عکس محصول', c: 'عنوان ۲', d: 'جای قالب' });
  });
});

describe('recipe changes', () => {
  const recipe: Recipe = { texts: { t1: 'قدیم', t2: 'دو' }, images: { p1: { file: 'a.jpg', focus: null } }, fills: {}, palette: { primary: '#111111' }, hidden: ['p2'] };
  it('texts: line breaks made "\\n", an empty text removes the key', () => {
    expect(withTexts(recipe, { t1: 'یک\r\nدو\rسه', t2: '' }).texts).toEqual({ t1: 'یک\nدو\nسه' });
    expect(recipe.texts).toEqual({ t1: 'قدیم', t2: 'دو' });
  });
  it('photos and hiding', () => {
    expect(withPhoto(recipe, 'p2', 'b.jpg')).toMatchObject({ images: { p2: { file: 'b.jpg', focus: null } }, hidden: [] });
    expect(withPhoto(recipe, 'p1', null)).toMatchObject({ images: {}, hidden: ['p2'] });
    expect(withHidden(recipe, 'p1', true)).toMatchObject({ images: {}, hidden: ['p2', 'p1'] });
    expect(withHidden(withHidden(recipe, 'p1', true), 'p1', true).hidden).toEqual(['p2', 'p1']);
    expect(withHidden(recipe, 'p2', false).hidden).toEqual([]);
  });
  it('colours in lower case; the template colour removes the entry', () => {
    expect(withColor(recipe, 'palette', 'accent', '#ABCDEF').palette).toEqual({ primary: '#111111', accent: '#abcdef' });
    expect(withColor(recipe, 'palette', 'primary', null).palette).toEqual({});
    expect(withColor(recipe, 'fills', 'c1', '#FF0000').fills).toEqual({ c1: '#ff0000' });
  });
});

describe('text writer', () => {
  it.each([
    ['info@cafe.ir', true],
    ['WWW dot', true],
    ['https://cafe', true],
    ['cafe.ir', true],
    ['cafe.iran', false],
    ['خیابان ولیعصر', true],
    ['۰۹۱۲ ۳۴۵ ۶۷۸۹', true],
    ['1234567', false],
    ['قهوهٔ تازه', false],
  ])('%j looks like contact data: %s', (text, contact) => expect(looksLikeContact(text)).toBe(contact));

  it('places texts by id, else by role in the first slot of that role', () => {
    const slots: Slot[] = [
      slot('a', 'text', { role: 'title' }),
      slot('b', 'text', { role: 'title' }),
      slot('c', 'text', { role: 'cta' }),
    ];
    expect(placeWrittenTexts(slots, { title: 'عنوان', c: 'بخرید', cta: 'نه' })).toEqual({ a: 'عنوان', c: 'بخرید' });
    expect(placeWrittenTexts(slots, { a: 'یک', title: 'عنوان' })).toEqual({ a: 'یک' });
  });
});

describe('final picture button', () => {
  const ok = { locked: false, format: 'instagram/post', dirty: false, missing: 0, samples: 0, verdict: null as boolean | null };
  it.each([
    ['ready (no estimate answer)', {}, ''],
    ['allowed by the check', { verdict: true }, ''],
    ['locked', { locked: true }, 'locked'],
    ['no format', { format: '' }, 'format'],
    ['texts not applied', { dirty: true }, 'dirty'],
    ['a required slot empty', { missing: 1 }, 'missing'],
    ['a sample photo left', { samples: 2 }, 'samples'],
    ['refused by the check', { verdict: false }, 'check'],
  ])('%s', (_name, patch, reason) => expect(exportBlocked({ ...ok, ...patch })).toBe(reason));
});

// ---- the page -------------------------------------------------------------------------------

const slots: Slot[] = [
  slot('title', 'text', { role: 'title', label_fa: 'عنوان', required: true, max_chars: 20, lines: 1, sample: 'حراج' }),
  slot('sub', 'text', { role: 'subtitle', label_fa: 'عنوان', lines: 3 }),
  slot('photo', 'image', { role: 'photo', label_fa: '' }),
  slot('bg', 'color', { role: 'background', label_fa: '' }),
];

function view(counter: number, texts: Record<string, string>, extra: Partial<ProjectView> = {}): ProjectView {
  return {
    project_id: 'p1',
    template_id: 'tp1',
    title_fa: 'پست کافه',
    revision: 1,
    counter,
    slots,
    recipe: { texts, images: {}, fills: {}, palette: {}, hidden: [] },
    formats: [format({ network: 'instagram', format: 'post', label_fa: 'پست اینستاگرام', width: 1080, height: 1350 })],
    palette: [{ key: 'primary', color: null, brand: null, applied: null, grey: false }],
    brand_colors: ['#7a1f3d'],
    missing_required: [],
    sample_photos: [],
    can_undo: counter > 1,
    can_redo: false,
    preview: `/ws/projects/p1/preview.png`,
    available: true,
    ...extra,
  };
}

/** A native project with undo over its history of text states. */
function projectNative(): FakeNative {
  const history: Record<string, string>[] = [{ title: 'اول' }];
  let at = 0;
  const current = () => view(at + 1, history[at]!, { can_undo: at > 0, can_redo: at < history.length - 1 });
  return signedInNative([b1], b1)
    .on('template_project', () => current())
    .on('template_project_change', (args) => {
      const { change } = args;
      if (args.counter !== at + 1) throw err('template.project_changed');
      if (change.action === 'undo') at--;
      else if (change.action === 'redo') at++;
      else {
        history.splice(at + 1);
        history.push(change.recipe.texts ?? {});
        at++;
      }
      return current();
    })
    .on('template_project_export', (args): ProjectExport => ({
      project_id: args.projectId,
      network: args.network,
      format: args.format,
      output: { path: '/ws/out/final.png', width: 1080, height: 1350, upscaled: false, color: 'assumed_srgb', sha256: 'abcdef0123456789ff', bytes: 1 },
    }));
}

const open = async (n: FakeNative) => {
  renderApp(n, '/templates/projects/p1');
  await screen.findByRole('heading', { level: 1, name: 'پست کافه' });
  await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
  return n;
};
/** The project with an allowed folder holding one photo, which the project takes in. */
const photoNative = () =>
  projectNative()
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/photos/'] })
    .on('list_folder_images', { files: [{ rel_path: 'shoot/cup.jpg', size: 1 }], truncated: false })
    .on('template_project_image', 'inputs/cup.jpg');
const titleField = () => screen.getByLabelText('عنوان ۱ (ضروری)');
const preview = () => screen.getByRole('img', { name: 'پیش‌نمایش طرح پست کافه' });

describe('template project editor', () => {
  it.each([
    ['an RGB design', false, '#c9a0b0 به کار رفت: همان رنگ با روشنی جای اصلی قالب، تا متن‌های روی آن خوانا بمانند.'],
    [
      'a grey design',
      true,
      '#e7e7e7 به کار رفت: این قالب خاکستری است و هر رنگ را خاکستری نشان می‌دهد؛ این خاکستریِ همان رنگ است با روشنی جای اصلی قالب.',
    ],
  ])('tells the colour %s shows for the chosen one', async (_, grey, note) => {
    const applied = grey ? '#e7e7e7' : '#c9a0b0';
    const n = signedInNative([b1], b1).on('template_project', () =>
      view(1, { title: 'اول' }, { palette: [{ key: 'primary', color: '#9b6b14', brand: null, applied, grey }] }),
    );
    await open(n);
    expect(screen.getByText((_, el) => el?.tagName === 'P' && el.textContent?.trim() === `در طرح ${note}`)).toBeInTheDocument();
  });

  it('applies texts, shows the new preview, and undoes back to the first text', async () => {
    const user = userEvent.setup();
    const n = await open(projectNative());
    expect(screen.getByLabelText('عنوان ۲')).toBeInTheDocument();
    expect(preview().getAttribute('src')).toMatch(/preview\.png\?v=1$/);
    await user.clear(titleField());
    await user.type(titleField(), 'دوم');
    expect(screen.getByText('اول متن‌های تازه را اعمال کنید.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
    await waitFor(() => expect(preview().getAttribute('src')).toMatch(/\?v=2$/));
    expect(n.callsOf('template_project_change')[0]).toEqual({ projectId: 'p1', counter: 1, change: { action: 'edit', recipe: { texts: { title: 'دوم' }, images: {}, fills: {}, palette: {}, hidden: [] } } });
    await user.click(screen.getByRole('button', { name: 'واگرد' }));
    await waitFor(() => expect(titleField()).toHaveValue('اول'));
    expect(n.callsOf('template_project_change')[1]).toEqual({ projectId: 'p1', counter: 2, change: { action: 'undo' } });
  });

  it('Ctrl+Z outside a field undoes the project; inside a field it is the field\'s own', async () => {
    const user = userEvent.setup();
    const n = await open(projectNative());
    await user.clear(titleField());
    await user.type(titleField(), 'دوم{Control>}{Enter}{/Control}');
    await waitFor(() => expect(n.callsOf('template_project_change')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'واگرد' })).toBeEnabled());
    titleField().focus();
    await user.keyboard('{Control>}z{/Control}');
    expect(n.callsOf('template_project_change')).toHaveLength(1);
    titleField().blur();
    await user.keyboard('{Control>}z{/Control}');
    await waitFor(() => expect(n.callsOf('template_project_change')).toHaveLength(2));
    expect(n.callsOf('template_project_change')[1]!.change).toEqual({ action: 'undo' });
    await waitFor(() => expect(titleField()).toHaveValue('اول'));
    await user.keyboard('{Control>}y{/Control}');
    await waitFor(() => expect(titleField()).toHaveValue('دوم'));
  });

  it('a tab character blocks applying', async () => {
    const user = userEvent.setup();
    await open(projectNative());
    fireEvent.change(titleField(), { target: { value: 'الف\tب' } });
    expect(screen.getByText('این متن نویسهٔ نامعتبر دارد.')).toBeInTheDocument();
    expect(titleField()).toHaveAttribute('aria-invalid', 'true');
    expect(screen.getByRole('button', { name: 'اعمال متن‌ها' })).toBeDisabled();
    fireEvent.change(titleField(), { target: { value: 'الفـــــب' } });
    expect(screen.getByText('۴ از ۲۰ نویسه')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
  });

  it('"template.project_changed" reloads the project', async () => {
    const user = userEvent.setup();
    const n = await open(projectNative());
    n.on('template_project', view(9, { title: 'از پنجرهٔ دیگر' }));
    n.fail('template_project_change', 'template.project_changed');
    await user.clear(titleField());
    await user.type(titleField(), 'تازه');
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    await waitFor(() => expect(titleField()).toHaveValue('از پنجرهٔ دیگر'));
    expect(preview().getAttribute('src')).toMatch(/\?v=9$/);
  });

  it.each([
    ['this project', 'p1', true],
    ['another project', 'p2', false],
  ])('an assistant run that changed %s ends: the open editor reads its own project again, typed texts kept', async (_, projectId, reread) => {
    const user = userEvent.setup();
    window.localStorage.setItem('studio.assistant-open.sara', '1');
    const setText = planStep('s1', { tool: 'template.project.set_text', writes: true, state: 'done', args: { project_id: projectId, slot: 'title', text: 'عنوان دستیار' } });
    const n = await open(
      projectNative()
        .on('assistant_plan', planView([{ ...setText, state: 'pending' }]))
        .on('assistant_execute', () => {
          n.on('template_project', view(2, { title: 'عنوان دستیار' }));
          return planView([setText], { finished: true });
        }),
    );
    const reads = n.callsOf('template_project').length;
    // A text typed on the page and not applied yet.
    await user.type(screen.getByLabelText('عنوان ۲'), 'زیرعنوان من');
    await user.type(screen.getByLabelText('چه کاری انجام شود؟'), 'عنوان را عوض کن');
    await user.click(screen.getByRole('button', { name: 'ساخت برنامه' }));
    await user.click(await screen.findByRole('button', { name: 'اجرا' }));
    await waitFor(() => expect(n.callsOf('assistant_execute')).toHaveLength(1));
    if (reread) {
      await waitFor(() => expect(titleField()).toHaveValue('عنوان دستیار'));
      expect(preview().getAttribute('src')).toMatch(/\?v=2$/);
    } else {
      await act(() => new Promise((r) => setTimeout(r, 50)));
      expect(titleField()).toHaveValue('اول');
    }
    expect(n.callsOf('template_project').length).toBe(reads + (reread ? 1 : 0));
    expect(screen.getByLabelText('عنوان ۲')).toHaveValue('زیرعنوان من');
    window.localStorage.removeItem('studio.assistant-open.sara');
  });

  it('drops an answer that arrives after the brand (and so the project key) changed', async () => {
    const user = userEvent.setup();
    const b2 = brand('b2', 'دو');
    const n = projectNative().on('restore_session', { brands: [nativeBrand(b1), nativeBrand(b2)] }).on('select_brand', null);
    renderApp(n, '/templates/projects/p1', <AppProbe />);
    await screen.findByRole('heading', { level: 1, name: 'پست کافه' });
    n.hold('template_project_change');
    await user.clear(titleField());
    await user.type(titleField(), 'یک');
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
    await waitFor(() => expect(n.pendingCalls('template_project_change')).toHaveLength(1));
    const loads = n.callsOf('template_project').length;
    await act(() => appNow().selectBrand(b2));
    await waitFor(() => expect(n.callsOf('template_project').length).toBeGreaterThan(loads));
    await waitFor(() => expect(titleField()).toHaveValue('اول'));
    await act(async () => n.resolveNext('template_project_change', view(2, { title: 'یک' })));
    expect(titleField()).toHaveValue('اول');
    expect(preview().getAttribute('src')).toMatch(/\?v=1$/);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the chosen format across undo and drops the last final picture', async () => {
    const user = userEvent.setup();
    const n = await open(projectNative());
    const select = screen.getByLabelText('قالب‌بندی');
    expect(select).toHaveValue('instagram/post');
    expect(within(select).getByRole('option', { name: 'پست اینستاگرام — ۱۰۸۰×۱۳۵۰' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'ساخت تصویر نهایی' }));
    expect(await screen.findByText('تصویر نهایی ۱۰۸۰×۱۳۵۰ ساخته شد.')).toBeInTheDocument();
    expect(n.callsOf('template_project_export')).toEqual([{ projectId: 'p1', counter: 1, network: 'instagram', format: 'post' }]);
    expect(document.querySelector('img[src*="final.png"]')!.getAttribute('src')).toMatch(/\?v=abcdef012345$/);
    await user.clear(titleField());
    await user.type(titleField(), 'دوم');
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
    await waitFor(() => expect(screen.queryByText('تصویر نهایی ۱۰۸۰×۱۳۵۰ ساخته شد.')).toBeNull());
    await user.click(screen.getByRole('button', { name: 'واگرد' }));
    await waitFor(() => expect(titleField()).toHaveValue('اول'));
    expect(screen.getByLabelText('قالب‌بندی')).toHaveValue('instagram/post');
  });

  it.each([
    ['missing required slots', { missing_required: ['title'] }, 'پیش از ساخت تصویر این جا\u200cها را پر کنید: عنوان ۱'],
    ['sample photos', { sample_photos: ['photo'] }, 'پیش از ساخت تصویر نهایی، جای این عکس\u200cهای نمونه را با عکس خودتان پر کنید یا پنهان کنید: عکس'],
    ['an unavailable template', { available: false }, 'این قالب دیگر برای این برند فعال نیست؛ طرح فقط قابل مشاهده است و ویرایش یا ساخت تصویر تازه ممکن نیست.'],
  ])('%s disable the final picture', async (_name, extra, text) => {
    await open(projectNative().on('template_project', view(1, { title: 'اول' }, extra)));
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ساخت تصویر نهایی' })).toBeDisabled();
  });

  it('two formats: none chosen at first, so the button waits', async () => {
    const formats = [
      format({ network: 'instagram', format: 'post', label_fa: 'پست', width: 1080, height: 1350 }),
      format({ network: 'instagram', format: 'story', label_fa: 'استوری', width: 1080, height: 1920, padded: true }),
    ];
    await open(projectNative().on('template_project', view(1, { title: 'اول' }, { formats })));
    expect(screen.getByLabelText('قالب‌بندی')).toHaveValue('');
    expect(screen.getByRole('option', { name: 'استوری — ۱۰۸۰×۱۹۲۰ (طرح کامل با نوار هم\u200cرنگ)' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ساخت تصویر نهایی' })).toBeDisabled();
  });

  it.each([
    ['refuses', estimate({ allowed: false, permission: { ok: false, code: 'access.denied', message: '' } }), true],
    ['fails', null, false],
  ])('the before-start check that %s', async (_name, answer, disabled) => {
    const n = projectNative();
    if (answer) n.on('work_estimate', answer);
    else n.fail('work_estimate', 'workspace.db');
    await open(n);
    await waitFor(() => expect(n.callsOf('work_estimate').length).toBeGreaterThan(0));
    for (const call of n.callsOf('work_estimate')) expect(call).toEqual({ kind: 'local_images', units: 1 });
    await waitFor(() => expect(screen.getByRole('button', { name: 'ساخت تصویر نهایی' }).hasAttribute('disabled')).toBe(disabled));
  });

  it('a required photo slot cannot be hidden; an optional one can', async () => {
    const user = userEvent.setup();
    const n = await open(projectNative());
    expect(screen.getByText(/عکس نمونهٔ قالب \(عکس شخص یا برند دیگر\)/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'پنهان کردن این جا' }));
    await waitFor(() => expect(n.callsOf('template_project_change')).toHaveLength(1));
    expect((n.callsOf('template_project_change')[0]!.change as { recipe: Recipe }).recipe.hidden).toEqual(['photo']);
  });

  it('a required photo slot offers no hiding', async () => {
    await open(projectNative().on('template_project', view(1, { title: 'اول' }, { slots: slots.map((s) => (s.id === 'photo' ? { ...s, required: true } : s)) })));
    expect(screen.getByText('عکس (ضروری)')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'پنهان کردن این جا' })).toBeNull();
  });

  // The title over its limit keeps «اعمال متن‌ها» disabled; the subtitle is typed too; then a
  // change that leaves the texts alone comes back from the native side.
  const typeUnapplied = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.clear(titleField());
    await user.type(titleField(), 'حراج بزرگ پاییزه تا آخر هفته');
    await user.type(screen.getByLabelText('عنوان ۲'), 'فقط در شعبهٔ مرکزی');
    expect(screen.getByText('حداکثر ۲۰ نویسه مجاز است.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'اعمال متن‌ها' })).toBeDisabled();
  };

  it('keeps the typed, unapplied title and subtitle through a photo choice; shortened, they apply', async () => {
    const user = userEvent.setup();
    const n = await open(photoNative());
    await typeUnapplied(user);
    await user.click(screen.getByRole('button', { name: 'انتخاب عکس' }));
    const picker = screen.getByRole('region', { name: 'انتخاب عکس برای عکس' });
    await user.selectOptions(within(picker).getByLabelText('پوشه'), '/home/mina/photos/');
    await user.click(await within(picker).findByRole('button', { name: /shoot\/cup\.jpg/ }));
    await waitFor(() => expect(preview().getAttribute('src')).toMatch(/\?v=2$/));
    // The photo went alone: the texts the native side holds are the applied ones.
    expect((n.callsOf('template_project_change')[0]!.change as { recipe: Recipe }).recipe.texts).toEqual({ title: 'اول' });
    expect(titleField()).toHaveValue('حراج بزرگ پاییزه تا آخر هفته');
    expect(screen.getByLabelText('عنوان ۲')).toHaveValue('فقط در شعبهٔ مرکزی');
    expect(screen.getByRole('button', { name: 'اعمال متن‌ها' })).toBeDisabled();
    expect(screen.getByText('اول متن‌های تازه را اعمال کنید.')).toBeInTheDocument();
    await user.clear(titleField());
    await user.type(titleField(), 'حراج پاییزه');
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
    await waitFor(() => expect(n.callsOf('template_project_change')).toHaveLength(2));
    expect((n.callsOf('template_project_change')[1]!.change as { recipe: Recipe }).recipe.texts).toEqual({
      title: 'حراج پاییزه',
      sub: 'فقط در شعبهٔ مرکزی',
    });
  });

  it.each([
    ['hiding a photo place', true, () => screen.getByRole('button', { name: 'پنهان کردن این جا' })],
    ['a colour', true, () => screen.getAllByRole('button', { name: /: #7a1f3d$/ })[0]!],
    ['undo', false, () => screen.getByRole('button', { name: 'واگرد' })],
  ])('%s: typed texts kept: %s', async (_name, kept, control) => {
    const user = userEvent.setup();
    // One applied text state before this one, so that undo is offered.
    const n = projectNative();
    await open(n);
    await user.clear(titleField());
    await user.type(titleField(), 'دوم');
    await user.click(screen.getByRole('button', { name: 'اعمال متن‌ها' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'واگرد' })).toBeEnabled());
    await typeUnapplied(user);
    await user.click(control());
    await waitFor(() => expect(n.callsOf('template_project_change')).toHaveLength(2));
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    expect(titleField()).toHaveValue(kept ? 'حراج بزرگ پاییزه تا آخر هفته' : 'اول');
    expect(screen.getByLabelText('عنوان ۲')).toHaveValue(kept ? 'فقط در شعبهٔ مرکزی' : '');
  });

  it('picks a photo: imports it, then sends the change; the write button shows with its command built', async () => {
    const user = userEvent.setup();
    const n = await open(photoNative());
    expect(screen.getByRole('button', { name: 'نوشتن متن\u200cها با دستیار' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'انتخاب عکس' }));
    const picker = screen.getByRole('region', { name: 'انتخاب عکس برای عکس' });
    await user.selectOptions(within(picker).getByLabelText('پوشه'), '/home/mina/photos/');
    const photo = await within(picker).findByRole('button', { name: /shoot\/cup\.jpg/ });
    expect(photo.querySelector('img')!.getAttribute('src')).toBe('pelmora-asset://localhost/home/mina/photos/shoot/cup.jpg');
    await user.click(photo);
    await waitFor(() => expect(n.callsOf('template_project_change')).toHaveLength(1));
    expect(n.callsOf('template_project_image')).toEqual([{ projectId: 'p1', folder: '/home/mina/photos/', relPath: 'shoot/cup.jpg' }]);
    expect((n.callsOf('template_project_change')[0]!.change as { recipe: Recipe }).recipe.images).toEqual({ photo: { file: 'inputs/cup.jpg', focus: null } });
    expect(screen.queryByRole('region', { name: 'انتخاب عکس برای عکس' })).toBeNull();
  });
});

describe('a project of a revision a newer check waits over', () => {
  it('says so in its template line and before its export, which it still makes', async () => {
    const user = userEvent.setup();
    const n = projectNative().on('template_project', view(1, { title: 'اول' }, { slots: slots.filter((s) => s.id !== 'photo'), review_waits: ['photo'] }));
    await open(n);
    expect(
      screen.getByText('نسخهٔ قالبی که این طرح از آن ساخته شده جای عکس ندارد؛ نسخهٔ تازه‌اش با جای عکس منتظر بررسی است. بررسی را مدیر پلمورا در صفحهٔ «افزودن قالب» تمام می‌کند؛ اگر مدیر پلمورا نیستید، از او بخواهید.'),
    ).toBeInTheDocument();
    const final = screen.getByRole('heading', { name: 'تصویر نهایی' }).closest('section')!;
    expect(
      within(final).getByText('قالب این طرح جای عکس را که بررسی تازهٔ قالب پیدا کرده است ندارد؛ تصویر نهایی با همین نسخهٔ قالب ساخته می‌شود.'),
    ).toBeInTheDocument();
    await user.click(within(final).getByRole('button', { name: 'ساخت تصویر نهایی' }));
    await waitFor(() => expect(n.callsOf('template_project_export')).toHaveLength(1));
  });

  it('says nothing of it for a revision nothing waits over', async () => {
    await open(projectNative());
    expect(screen.queryByText(/منتظر بررسی شماست/)).toBeNull();
    expect(screen.queryByText(/بررسی تازهٔ قالب/)).toBeNull();
  });
});
