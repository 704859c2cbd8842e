import { StrictMode } from 'react';
import { createEvent, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { PageAssistantProvider, useCurrentPageContext } from '../../assistant/pageContext';
import { AppProvider } from '../../core/AppProvider';
import type { FakeNative } from '../../testing/fakeNative';
import { typeInto } from '../../testing/typing';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import type { CaptionSeo, GeneratedCaption, PlatformFormat, PrepareImageRequestIn, PreparedImage } from '../../core/commands.gen';
import { folderFiles } from '../../testing/campaigns';
import { formatTable, platformFormat } from '../../testing/photoStudio';
import { preparedImage } from '../../testing/widgets';
import { nativeBrand } from '../../testing/workRecords';
import { DirectPostPage } from './DirectPostPage';
import { cropKey, focusFromClick, formatNote, scheduledSeconds, splitKeywords, structureLines, withoutClosingHashtags } from './post';

const row = (network: string, format: string, width: number, height: number, text: PlatformFormat['text'], extra: Partial<PlatformFormat> = {}): PlatformFormat => ({
  ...platformFormat(network, format, width, height),
  text,
  ...extra,
});

const FORMATS: PlatformFormat[] = [
  row('instagram', 'post', 1080, 1350, { caption: 2200 }),
  row('instagram', 'story', 1080, 1920, { caption: 0 }, { safe_top: 0.14, safe_bottom: 0.2 }),
  row('instagram', 'carousel', 1080, 1350, { caption: 2200 }, { media: [2, 10] }),
  row('pinterest', 'post', 1000, 1500, { description: 500, title: 100 }),
];

const b1 = brand('b1', 'کافه', {
  accounts: [
    { id: 'a1', platform: 'instagram', label: '@cafe', ready: true },
    { id: 'a2', platform: 'instagram', label: '@paused', ready: false },
    { id: 'p1', platform: 'pinterest', label: 'pin', ready: true },
  ],
});

const crop = ({ request: r }: { request: PrepareImageRequestIn }): PreparedImage => ({
  project_id: r.project_id ?? 'p-1',
  input: { path: '/ws/projects/p-1/inputs/a.jpg', sha256: 'in', size: 1000, source_rel: r.rel_path },
  output: {
    path: `/ws/projects/p-1/outputs/${r.width}x${r.height}-${r.focus?.x}.jpg`,
    sha256: 'abcdef0123456789',
    width: r.width,
    height: r.height,
    upscaled: true,
    color: 'converted_to_srgb',
    bytes: 1000,
  },
});

function native(extra: (n: FakeNative) => FakeNative = (n) => n) {
  const n = signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/photos'] })
    .on('get_platform_formats', formatTable(FORMATS))
    .on('list_folder_images', folderFiles('a.jpg', 'b.jpg'))
    .on('prepare_image_for_canvas', crop)
    .on('check_post_caption', ({ request }) => (request.text.includes('ارزان') ? [{ code: 'caption.blocked_term', params: { term: 'ارزان' } }] : []))
    .on('add_to_queue', { id: 'q1', status: 'queued' })
    .on('get_queue', { items: [], brand: nativeBrand(b1) });
  return extra(n);
}

const button = (name: string) => screen.getByRole('button', { name });
const nextButton = () => button('مرحلهٔ بعد');

async function toCaptionStep(user: ReturnType<typeof userEvent.setup>) {
  await user.click(await screen.findByRole('button', { name: /a\.jpg/ }));
  await user.click(nextButton());
  await screen.findByAltText('پیش‌نمایش برش');
  await waitFor(() => expect(nextButton()).toBeEnabled());
  await user.click(nextButton());
  await screen.findByLabelText('کپشن');
}

describe('direct post vocabulary', () => {
  it.each([
    ['centre of a wide box', { width: 200, height: 100 }, { width: 100, height: 100 }, { x: 100, y: 50 }, { x: 0.5, y: 0.5 }],
    ['left of the shown picture clamps to 0', { width: 200, height: 100 }, { width: 100, height: 100 }, { x: 10, y: 100 }, { x: 0, y: 1 }],
    ['a tall picture in a square box', { width: 100, height: 100 }, { width: 50, height: 100 }, { x: 62.5, y: 25 }, { x: 0.75, y: 0.25 }],
  ])('focus from a click: %s', (_, box, natural, click, focus) => expect(focusFromClick(box, natural, click)).toEqual(focus));

  it.each([
    ['پست اینستاگرام', 'instagram', '۱٬۰۸۰ × ۱٬۳۵۰ پیکسل'],
    ['پست', 'instagram', 'اینستاگرام · ۱٬۰۸۰ × ۱٬۳۵۰ پیکسل'],
    ['post', 'mastodon', 'mastodon · ۱٬۰۸۰ × ۱٬۳۵۰ پیکسل'],
  ])('a format labelled %j on %s is noted %j: the network is named once', (label, network, note) =>
    expect(formatNote(row(network, 'post', 1080, 1350, {}, { label_fa: label }))).toBe(note),
  );

  it('keys crops by three decimals and splits keywords at both commas and line breaks', () => {
    expect(cropKey('/f', 'a.jpg', 'instagram/post', { x: 0.12345, y: 0.5 })).toBe('/f|a.jpg|instagram/post|0.123,0.500');
    expect(splitKeywords(' مانتو پاییزی، مانتو بژ ,\n, شال ')).toEqual(['مانتو پاییزی', 'مانتو بژ', 'شال']);
    expect(scheduledSeconds('')).toBeNull();
    expect(scheduledSeconds('not a time')).toBeNull();
    expect(scheduledSeconds('2030-01-02T03:04')).toBe(Math.floor(new Date('2030-01-02T03:04').getTime() / 1000));
  });

  it('reads a caption\'s structure: keyword, hook, body length without closing hashtags, hashtag room', () => {
    const caption = 'مانتو پاییزی 😀😀\nمتن بدنه\n#مانتو #پاییز';
    const lines = structureLines(caption, { keyword: 'مانتو', hook_limit: 15, target: [5, 100], hashtag_room: 1 }, 2200);
    expect(lines.map((l) => l.done)).toEqual([true, true, true, false]);
    expect(lines[1]!.text).toContain('(۱۵ نویسه)');
    expect(lines[2]!.text).toBe('طول متن ۲۴ نویسه است؛ برای این شبکه ۵ تا ۱۰۰ مناسب است');
    expect(structureLines('', { keyword: '', hook_limit: 10, target: null, hashtag_room: 5 }, undefined).map((l) => l.done)).toEqual([true, false]);
  });

  it.each([
    ['متن #یک #دو', 'متن'],
    ['متن\n#یک\n\n#دو  ', 'متن'],
    ['abc#tag', 'abc'],
    ['#a#b', ''],
    ['x ##a', 'x #'],
    ['x #a b', 'x #a b'],
    ['x #', 'x #'],
    ['#', '#'],
    ['', ''],
    ['😀 #😀', '😀'],
  ])('the body of %j is %j', (text, body) => expect(withoutClosingHashtags(text)).toBe(body));

  it('reads the structure of a very long caption in time linear in its length', () => {
    const seo = { keyword: 'قهوه', hook_limit: 125, target: [100, 2200] as [number, number], hashtag_room: 30 };
    // Many hashtags not at the end: the shape that costs a backtracking expression the most.
    const text = '#قهوه '.repeat(400_000) + 'پایان';
    const start = performance.now();
    expect(structureLines(text, seo, 2200)[3]!.done).toBe(false);
    expect(performance.now() - start).toBeLessThan(2000);
  });
});

describe('direct post page', () => {
  it('asks for a brand first', async () => {
    renderApp(signedInNative([b1]), '/direct-post');
    expect(await screen.findByText('ابتدا برندی را که برایش پست می‌سازید انتخاب کنید.')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'انتخاب برند' })).toBeInTheDocument();
  });

  it('picks, crops at the clicked focus, checks the caption, and queues the post with its accounts and time', async () => {
    const user = userEvent.setup();
    const n = native();
    renderApp(n, '/direct-post');
    await screen.findByRole('heading', { level: 1, name: 'پست مستقیم' });
    expect(nextButton()).toBeDisabled();
    expect(screen.getByText('اول یک عکس انتخاب کنید.')).toBeInTheDocument();
    await user.click(await screen.findByRole('button', { name: /a\.jpg/ }));
    await user.click(nextButton());

    // Only single-picture posts and stories are offered.
    const group = screen.getByRole('group', { name: 'شکل پست' });
    expect(within(group).getAllByRole('radio')).toHaveLength(3);
    await screen.findByAltText('پیش‌نمایش برش');
    expect(screen.getByText(/بزرگ شده/)).toBeInTheDocument();
    expect(screen.getByText(/sRGB/)).toBeInTheDocument();
    const box = screen.getByTestId('focus-box');
    box.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
    const img = within(box).getByRole('img');
    Object.defineProperty(img, 'naturalWidth', { value: 100 });
    Object.defineProperty(img, 'naturalHeight', { value: 100 });
    fireEvent.click(box, { clientX: 25, clientY: 75 });
    await waitFor(() => expect(n.callsOf('prepare_image_for_canvas').at(-1)).toMatchObject({ request: { focus: { x: 0.25, y: 0.75 } } }));
    await waitFor(() => expect(nextButton()).toBeEnabled());
    const crops = n.callsOf('prepare_image_for_canvas').map((a) => a.request as { project_id: string | null; folder: string; rel_path: string });
    expect(crops[0]).toMatchObject({ folder: '/home/mina/photos', rel_path: 'a.jpg', project_id: null });
    expect(crops.at(-1)!.project_id).toBe('p-1');
    await user.click(nextButton());

    const caption = await screen.findByLabelText('کپشن');
    typeInto(caption, 'قهوهٔ ارزان');
    await screen.findByText('عبارت «ارزان» در سیاست نوشتن این برند ممنوع است.');
    expect(nextButton()).toBeDisabled();
    fireEvent.change(caption, { target: { value: '' } });
    typeInto(caption, 'قهوهٔ تازه 😀');
    expect(screen.getByText('۱۲ از ۲٬۲۰۰ نویسه')).toBeInTheDocument();
    await waitFor(() => expect(nextButton()).toBeEnabled());
    expect(n.callsOf('check_post_caption').at(-1)).toEqual({ request: { brand_id: 'b1', network: 'instagram', format: 'post', text: 'قهوهٔ تازه 😀' } });
    await user.click(nextButton());

    const add = button('افزودن به صف');
    expect(screen.queryByLabelText(/@paused/)).toBeNull();
    await user.click(screen.getByLabelText('@cafe (اینستاگرام)'));
    expect(add).toBeDisabled();
    typeInto(screen.getByLabelText('عنوان پیش‌نویس (الزامی)'), '  عنوان  ');
    const when = screen.getByLabelText('زمان پیشنهادی انتشار (اختیاری)');
    // A time years gone is said at the field.
    fireEvent.change(when, { target: { value: '2001-01-02T03:04' } });
    expect(when).toHaveAccessibleDescription(/این زمان گذشته است؛/);
    fireEvent.change(when, { target: { value: '2030-01-02T03:04' } });
    expect(screen.queryByText(/این زمان گذشته است؛/)).toBeNull();
    // A Gregorian field laid out left to right, the Solar Hijri date (Dey 1408) beside it.
    expect(when).toHaveAttribute('dir', 'ltr');
    expect(when).toHaveAccessibleDescription(/^[۰-۹]+ دی ۱۴۰۸/);
    await user.click(add);
    await waitFor(() => expect(pathNow()).toBe('/queue'));
    expect(n.callsOf('add_to_queue')[0]).toEqual({
      request: {
        tenant_id: 't1',
        brand_id: 'b1',
        network: 'instagram',
        format: 'post',
        project_id: 'p-1',
        account_ids: ['a1'],
        image_path: '/ws/projects/p-1/outputs/1080x1350-0.25.jpg',
        image_sha256: 'abcdef0123456789',
        width: 1080,
        height: 1350,
        caption: 'قهوهٔ تازه 😀',
        title: 'عنوان',
        scheduled_at: Math.floor(new Date('2030-01-02T03:04').getTime() / 1000),
      },
    });
  });

  it('a story skips the caption; changing the format clears the accounts; a title over the limit cannot be added', async () => {
    const user = userEvent.setup();
    const n = native();
    renderApp(n, '/direct-post');
    await toCaptionStep(user);
    await waitFor(() => expect(nextButton()).toBeEnabled());
    await user.click(nextButton());
    await user.click(screen.getByLabelText('@cafe (اینستاگرام)'));
    await user.click(button('مرحلهٔ قبل'));
    await user.click(button('مرحلهٔ قبل'));
    await user.click(screen.getByRole('radio', { name: /instagram story/ }));
    await screen.findByText(/محدودهٔ امن/);
    await waitFor(() => expect(nextButton()).toBeEnabled());
    await user.click(nextButton());
    expect(screen.getByText(/کپشن ندارد؛ پیام باید داخل خود تصویر باشد/)).toBeInTheDocument();
    expect(nextButton()).toBeEnabled();
    await user.click(nextButton());
    expect(screen.getByLabelText('@cafe (اینستاگرام)')).not.toBeChecked();
    await user.click(screen.getByLabelText('@cafe (اینستاگرام)'));
    const title = screen.getByLabelText('عنوان پیش‌نویس (الزامی)');
    fireEvent.change(title, { target: { value: 'ع'.repeat(250) } });
    expect(button('افزودن به صف')).toBeDisabled();
    // The button keeps its hint; the field says what is wrong.
    expect(button('افزودن به صف')).toHaveAccessibleDescription('حساب و عنوان را کامل کنید.');
    expect(title).toHaveAccessibleDescription(/عنوان ۲۵۰ نویسه است؛ حداکثر ۲۰۰ نویسه می‌پذیرد\./);
    expect(title).toHaveAttribute('aria-invalid', 'true');
    fireEvent.change(title, { target: { value: 'ع'.repeat(200) } });
    expect(screen.queryByText(/نویسه است؛ حداکثر/)).toBeNull();
    await user.click(button('افزودن به صف'));
    await waitFor(() => expect(pathNow()).toBe('/queue'));
    expect(n.callsOf('add_to_queue')[0]).toMatchObject({ request: { format: 'story', caption: '', height: 1920, scheduled_at: null } });
    expect(n.callsOf('check_post_caption').filter((a) => (a.request as { format: string }).format === 'story')).toHaveLength(0);
  });

  it('keeps what the person typed while the assistant wrote, and shows a chosen variant\'s own issues until the check answers', async () => {
    const user = userEvent.setup();
    const seo: CaptionSeo = { keyword: 'قهوه', keyword_in_first_line: null, hook_chars: 0, hook_limit: 125, hashtags: 0, hashtag_room: 5, target: [10, 300], body_chars: 0 };
    const answer: GeneratedCaption = {
      text: 'پیشنهاد یک',
      issues: [],
      variants: [
        { angle: 'benefit', text: 'پیشنهاد یک', hook: 'قلاب یک', hashtags: [] },
        { angle: 'question', text: 'پیشنهاد ارزان', hook: 'قلاب دو', hashtags: [] },
      ],
      variant_issues: [[], [{ code: 'caption.blocked_term', params: { term: 'ارزان' } }]],
      seo: [seo],
      alt_text: 'فنجان قهوه روی میز',
    };
    const n = native((x) => x.hold('generate_caption'));
    renderApp(n, '/direct-post');
    await toCaptionStep(user);
    const write = button('نوشتن با دستیار');
    expect(write).toBeDisabled();
    typeInto(screen.getByLabelText('این پست دربارهٔ چیست؟ (برای نوشتن با دستیار)'), 'قهوهٔ تازه');
    typeInto(screen.getByLabelText(/کلیدواژه‌ها/), 'قهوه، دمی');
    await user.click(write);
    expect(button('در حال نوشتن...')).toBeDisabled();
    typeInto(screen.getByLabelText('کپشن'), 'متن خودم');
    n.resolveNext('generate_caption', answer);
    await screen.findByText(/متن شما حفظ شد/);
    expect(screen.getByLabelText('کپشن')).toHaveValue('متن خودم');
    expect(n.callsOf('generate_caption')[0]).toEqual({
      request: { brand_id: 'b1', network: 'instagram', format: 'post', brief: 'قهوهٔ تازه', goal: 'introduce', keywords: ['قهوه', 'دمی'] },
    });

    await user.click(button('نوشتن با دستیار'));
    n.resolveNext('generate_caption', answer);
    await waitFor(() => expect(screen.getByLabelText('کپشن')).toHaveValue('پیشنهاد یک'));
    expect(screen.getByDisplayValue('فنجان قهوه روی میز')).toBeInTheDocument();
    expect(within(screen.getByRole('list', { name: 'بررسی ساختار و سئوی کپشن' })).getAllByRole('listitem')[0]).toHaveTextContent(
      'نیاز به بازبینی: کلیدواژهٔ اصلی «قهوه» در خط اول است',
    );
    await waitFor(() => expect(nextButton()).toBeEnabled());

    n.hold('check_post_caption');
    await user.click(screen.getByRole('radio', { name: /پرسشی/ }));
    expect(screen.getByLabelText('کپشن')).toHaveValue('پیشنهاد ارزان');
    expect(screen.getByText('عبارت «ارزان» در سیاست نوشتن این برند ممنوع است.')).toBeInTheDocument();
    expect(nextButton()).toBeDisabled();
    await waitFor(() => expect(n.pendingCalls('check_post_caption')).toHaveLength(1));
    n.resolveNext('check_post_caption', []);
    await waitFor(() => expect(screen.queryByText(/در سیاست نوشتن این برند ممنوع است/)).toBeNull());
    expect(nextButton()).toBeEnabled();
  });

  it('a caption pasted at ten megabytes stops at the format\'s limit and is checked at once', async () => {
    const user = userEvent.setup();
    const n = native();
    renderApp(n, '/direct-post');
    await toCaptionStep(user);
    const caption = screen.getByLabelText<HTMLTextAreaElement>('کپشن');
    const paste = createEvent.paste(caption, { clipboardData: { getData: () => 'قهوه'.repeat(2_500_000) } });
    fireEvent(caption, paste);
    expect(caption.value).toHaveLength(2200);
    expect(screen.getByText('۲٬۲۰۰ از ۲٬۲۰۰ نویسه')).toBeInTheDocument();
    await waitFor(() => expect((n.callsOf('check_post_caption').at(-1)?.request as { text: string }).text).toHaveLength(2200));
    await waitFor(() => expect(nextButton()).toBeEnabled());
  });

  it('a failed check blocks the step with its own sentence', async () => {
    const user = userEvent.setup();
    renderApp(native((x) => x.fail('check_post_caption', 'server.unreachable')), '/direct-post');
    await toCaptionStep(user);
    await screen.findByText('بررسی متن انجام نشد. اتصال را بررسی کنید و متن را دوباره ویرایش کنید.');
    expect(nextButton()).toBeDisabled();
  });

  it('a template picture of no known size opens the text step as an Instagram post', async () => {
    const n = native().on('verify_studio_output', preparedImage('tp', '/ws/projects/tp/outputs/final.jpg', 777, 777));
    renderApp(n, '/direct-post?template=%2Fws%2Fprojects%2Ftp%2Foutputs%2Ffinal.jpg&network=pinterest&format=post');
    await screen.findByLabelText('کپشن');
    expect(n.callsOf('verify_studio_output')[0]).toEqual({ path: '/ws/projects/tp/outputs/final.jpg' });
    await waitFor(() => expect(n.callsOf('check_post_caption').at(-1)).toMatchObject({ request: { network: 'instagram', format: 'post' } }));
  });

  it('says when the format table cannot be read', async () => {
    renderApp(native((x) => x.fail('get_platform_formats', 'server.unreachable')), '/direct-post');
    expect(await screen.findByText(/^جدول اندازهٔ شبکه‌ها خوانده نشد: /)).toBeInTheDocument();
  });
});

describe('direct post for the assistant', () => {

  let read: ReturnType<typeof useCurrentPageContext> = () => null;
  function Probe() {
    read = useCurrentPageContext();
    return null;
  }

  it('offers the step\'s fields and actions and refuses fills it does not offer or that are too long', async () => {
    const user = userEvent.setup();
    native().install();
    render(
      <StrictMode>
        <MemoryRouter initialEntries={['/direct-post']}>
          <AppProvider>
            <PageAssistantProvider>
              <DirectPostPage />
              <Probe />
            </PageAssistantProvider>
          </AppProvider>
        </MemoryRouter>
      </StrictMode>,
    );
    await waitFor(() => expect(read()?.summary).toBe('مرحلهٔ عکس از 4؛ عکس: انتخاب‌نشده؛ شکل: instagram post'));
    expect(read()!.actions!.map((a) => a.id)).toEqual(['next_step']);
    expect(read()!.fill!('caption', 'x')).toBe(false);
    expect(await read()!.press!('next_step')).toBe(false);
    await toCaptionStep(user);
    const ctx = read()!;
    expect(ctx.fields!.map((f) => [f.id, f.max_chars, f.elementId])).toEqual([
      ['brief', 600, 'post-brief'],
      ['caption', 2200, 'post-caption'],
    ]);
    expect(ctx.actions!.map((a) => a.id)).toEqual(['write_caption', 'next_step']);
    expect(ctx.fill!('brief', 'x'.repeat(601))).toBe(false);
    expect(await ctx.press!('write_caption')).toBe(false);
    await waitFor(() => expect(read()!.fill!('caption', 'از دستیار')).toBe(true));
    await waitFor(() => expect(screen.getByLabelText('کپشن')).toHaveValue('از دستیار'));
  });
});
