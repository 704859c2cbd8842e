import { StrictMode } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { PageAssistantProvider, useCurrentPageContext } from '../../assistant/pageContext';
import { AppProvider } from '../../core/AppProvider';
import type { FakeNative } from '../../testing/fakeNative';
import { catalogProduct, gpuSharing, productionJob, recipeEntry, scenarioView, storeRow } from '../../testing/frameCatalogSetup';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import type { Product } from './catalog';
import { CatalogueFromFolder } from './CatalogueFromFolder';
import { startedStatus, type MakeStatus, type MakeTemplate, type Recipe } from './making';
import { TemplatePicker } from './TemplatePicker';
import type { IpcError } from '../../core/commands.gen';
import { held, result } from './testMaking';

const b1 = brand('b1', 'کافه');
const FOLDER = '/home/sara/shop';
const now = () => Math.floor(Date.now() / 1000);

const product = (id: string, name: string): Product => catalogProduct(id, name, FOLDER);

const PRODUCTS = [product('a', 'مانتو'), product('b', 'کیف'), product('c', 'شال')];

const template = (id: string, title: string, formats = ['post_4x5']): MakeTemplate => storeRow(id, title, 'installed', { formats, installed_revision: 1 });

function native(status: MakeStatus | null = null) {
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [] })
    .on('catalog_products', PRODUCTS)
    // The page's status record carries `failure` on a failed output, which the checked-in
    // contract module does not declare yet: the status is answered untyped.
    .onUntyped('catalog_make_status', status)
    .on('catalog_make_start', 'mk-1')
    .on('catalog_make_cancel', null)
    .on('desktop_templates', { items: [template('t1', 'پاییزه'), template('t2', 'ساده'), template('s1', 'استوری تیره', ['story_9x16'])], online: true })
    .on('gpu_free_text_model', gpuSharing())
    .on('scenario_list', []);
}

const open = async (n: FakeNative, path = '/catalog') => {
  renderApp(n, path);
  await screen.findByRole('heading', { name: /ساخت محتوا/ });
  await waitFor(() => expect(screen.queryByText('در حال خواندن محصول‌ها…')).toBeNull());
  return n;
};

// A running make as the page reads it; its progress events go out untyped for the same reason as
// the status above (`failure` is newer than the checked-in contract module).
const running = (extra: Partial<MakeStatus> = {}): MakeStatus => ({ ...startedStatus('mk-1', 6, now()), ...extra });
const makeButton = () => screen.getByRole('button', { name: /^ساخت برای/ });

describe('catalogue making step', () => {
  it('says a selected product has no photo before the make, and leaves it out', async () => {
    const user = userEvent.setup();
    const bare = catalogProduct('d', 'کلاه', FOLDER, { photos: [] });
    const n = await open(native().on('catalog_products', [...PRODUCTS, bare]));
    await user.click(screen.getByLabelText('انتخاب کلاه برای ساخت'));
    const line = 'محصول «کلاه» عکسی ندارد؛ اول عکسی به آن بدهید. در این ساخت نمی‌آید.';
    expect(makeButton()).toBeDisabled();
    expect(screen.getByText(line)).toBeInTheDocument();
    await user.click(screen.getByLabelText('انتخاب کیف برای ساخت'));
    expect(screen.getByText(line)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'ساخت برای ۱ محصول' }));
    expect(n.callsOf('catalog_make_start')).toHaveLength(1);
    expect(n.callsOf('catalog_make_start')[0]).toMatchObject({ request: { product_ids: ['b'] } });
  });

  it('makes for the selection, follows the run step by step and offers what its results need', async () => {
    const user = userEvent.setup();
    const n = await open(native());
    expect(makeButton()).toBeDisabled();
    expect(screen.getByText('دست‌کم یک محصول انتخاب کنید.')).toBeInTheDocument();
    await user.click(screen.getByLabelText(/انتخاب همه برای ساخت/));
    await user.click(screen.getByLabelText('استوری'));
    await user.click(screen.getByLabelText('کاروسل'));
    expect(screen.queryByRole('group', { name: /^قالب استوری/ })).toBeNull();
    const picker = screen.getByRole('group', { name: 'قالب پست: خودکار' });
    expect(within(picker).queryByText('استوری تیره')).toBeNull();
    await user.click(within(picker).getByLabelText('پاییزه'));
    expect(screen.getByRole('group', { name: 'قالب پست: ۱ قالب انتخاب شده' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'ساخت برای ۳ محصول' }));
    expect(n.callsOf('catalog_make_start')).toEqual([
      {
        request: {
          product_ids: ['a', 'b', 'c'],
          kinds: ['post', 'carousel'],
          notes: '',
          schedule: true,
          consent: false,
          scenario: null,
          backdrop: null,
          templates: { post: ['t1'] },
        },
      },
    ]);
    expect(await screen.findByText(/^۰ از ۶ — /)).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'پیشرفت ساخت' })).not.toHaveAttribute('value');
    expect(makeButton()).toBeDisabled();

    act(() => n.emitUntyped('catalog-make-progress', running({ done: 1, current: 'مانتو — پست', step: { code: 'cutout', service: 'ComfyUI', n: 1, of: 2, since: now() - 91 } })));
    expect(screen.getByRole('progressbar', { name: 'پیشرفت ساخت' })).toHaveAttribute('value', '1');
    expect(screen.getByText(/^جدا کردن پس‌زمینهٔ عکس ۱ از ۲ در ComfyUI — /)).toBeInTheDocument();
    expect(screen.getByText(/این مرحله معمولاً تا ۱ دقیقه و ۳۰ ثانیه طول می‌کشد/)).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'توقف' }));
    expect(n.callsOf('catalog_make_cancel')).toHaveLength(1);
    act(() => n.emitUntyped('catalog-make-progress', running({ done: 1, stopping: true, step: { code: 'queue', service: '', n: 0, of: 0, since: now() } })));
    expect(screen.getByRole('button', { name: 'در حال توقف…' })).toBeDisabled();
    expect(screen.getByText('بعد از تمام شدن همین مرحله متوقف می‌شود.')).toBeInTheDocument();

    act(() =>
      n.emitUntyped(
        'catalog-make-progress',
        running({
          state: 'canceled',
          done: 4,
          calendar: 'unavailable',
          results: [
            result('a', 'post', { post_id: 'q1', picture: '/w/a.png', session_id: 's/1', scheduled_at: 1767000000 }),
            result('b', 'post', { state: 'failed', error: held }),
            result('b', 'carousel', { state: 'failed', error: held }),
            result('c', 'carousel:cta', { state: 'made', session_id: 's2', notes: ['cutout_failed:imageai.gpu_busy', 'odd'] }),
          ],
        }),
      ),
    );
    expect(screen.getByText('۴ از ۶ (متوقف شد)')).toBeInTheDocument();
    expect(screen.queryByRole('progressbar', { name: 'پیشرفت ساخت' })).toBeNull();
    expect(screen.getByText('تقویم برند خوانده نشد (اتصال یا ورود)؛ خروجی‌ها بدون زمان پیشنهادی در صف‌اند.')).toBeInTheDocument();
    const lines = within(screen.getByRole('list', { name: 'نتیجه‌های ساخت' })).getAllByRole('listitem');
    expect(lines[0]).toHaveTextContent('مانتو — پست');
    expect(lines[0]).toHaveTextContent('در صف ارسال');
    expect(lines[0]).toHaveTextContent(/زمان پیشنهادی: /);
    expect(lines[1]).toHaveTextContent('کیف — پست');
    expect(within(lines[1]!).queryByRole('button', { name: /^اصلاح ایراد/ })).toBeNull();
    expect(lines[3]).toHaveTextContent('شال — کاروسل — دعوت');
    expect(lines[3]).toHaveTextContent('ساخته شد؛ حساب آماده‌ای برای صف نیست');
    expect(lines[3]).toHaveTextContent('پس‌زمینهٔ عکس جدا نشد (سرویس تصویر خطا داد)؛ عکس همان‌طور که هست در قالب گذاشته شد.');

    // The held card failed two kinds of one product: the retry makes that product once with both.
    await user.click(screen.getByRole('button', { name: 'آزاد کردن کارت گرافیک و ساخت دوباره' }));
    await waitFor(() => expect(n.callsOf('catalog_make_start')).toHaveLength(2));
    expect(n.callsOf('catalog_make_start')[1]).toMatchObject({ request: { product_ids: ['b'], kinds: ['post', 'carousel'], templates: { post: ['t1'] } } });
    act(() => n.emitUntyped('catalog-make-progress', running({ state: 'done', results: [result('b', 'post')] })));

    await user.click(screen.getByRole('button', { name: 'رفتن به صف ارسال' }));
    await waitFor(() => expect(pathNow()).toBe('/queue'));
  });

  it('a failed output names its stage and template and what to do, with a way to the image engine', async () => {
    const user = userEvent.setup();
    const failure = { step: 'photo', template_id: null, template_title: null, chosen: false };
    const unreachable: IpcError = { code: 'imageai.unreachable', params: {} };
    await open(native(running({ state: 'done', done: 1, total: 1, results: [result('a', 'post', { state: 'failed', error: unreachable, failure })] })));
    const line = within(screen.getByRole('list', { name: 'نتیجه‌های ساخت' })).getAllByRole('listitem')[0]!;
    expect(line).toHaveTextContent('مانتو — پست');
    expect(line).toHaveTextContent('مرحلهٔ «ساخت تصویر با پس‌زمینهٔ رنگ برند» بدون قالب انجام نشد.');
    expect(line).toHaveTextContent('یا در «قالب پست» قالبی با جای عکس انتخاب کنید');
    await user.click(within(line).getByRole('button', { name: 'راه‌اندازی موتور تصویر' }));
    await waitFor(() => expect(pathNow()).toBe('/setup/advanced'));
  });

  it('opens a fix of a made picture in the photo studio', async () => {
    const user = userEvent.setup();
    await open(native(running({ state: 'done', results: [result('a', 'post', { session_id: 's/1' })] })));
    await user.click(screen.getByRole('button', { name: 'اصلاح ایراد مانتو — پست' }));
    await waitFor(() => expect(pathNow()).toBe('/photo-studio?session=s%2F1'));
  });

  it('follows a run that was running when the page opened, and drops the start for a report of the same run', async () => {
    const user = userEvent.setup();
    const n = native(running({ done: 2, total: 4, text_calls: 3 })).hold('catalog_make_start');
    await open(n);
    expect(await screen.findByText(/^۲ از ۴ — .* — ۳ درخواست متنی$/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'توقف' })).toBeEnabled();
    act(() => n.emitUntyped('catalog-make-progress', running({ state: 'done', done: 4, total: 4 })));
    expect(screen.getByText('۴ از ۴ (تمام شد)')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'توقف' })).toBeNull();

    await user.click(screen.getByLabelText('انتخاب کیف برای ساخت'));
    await user.click(makeButton());
    act(() => n.emitUntyped('catalog-make-progress', { ...running({ job_id: 'mk-2', done: 1, total: 2 }) }));
    await act(async () => n.resolveNext('catalog_make_start', 'mk-2'));
    expect(screen.getByText(/^۱ از ۲ — /)).toBeInTheDocument();
  });

  it('estimates backdrops in the chosen style and sends the choice', async () => {
    const user = userEvent.setup();
    const styles = [
      { id: 'beach', title_fa: 'ساحل', liked: true },
      { id: 'loft', title_fa: 'کارگاه', liked: false },
    ];
    let book = [] as typeof styles;
    const n = native().on('catalog_backdrop_info', (args) => ({
      styles: book,
      style_id: args.styleId ?? null,
      backdrops: args.styleId ? 8 : 0,
      seconds_each: null,
      seconds: args.perProduct ? null : 96,
    }));
    await open(n);
    await user.click(screen.getByLabelText('انتخاب کیف برای ساخت'));
    await user.click(screen.getByLabelText(/^پس‌زمینه را با هوش مصنوعی/));
    expect(await screen.findByText(/^دفتر برند هنوز سبکی برای پس‌زمینه ندارد/)).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'باز کردن دفتر برند' })).toHaveAttribute('href', '/brand-book');
    expect(n.callsOf('catalog_backdrop_info')).toEqual([{ products: 1, kinds: ['post', 'story'], styleId: null, perProduct: false }]);
    expect(screen.getByText('یک سبک پس‌زمینه انتخاب کنید.')).toBeInTheDocument();
    expect(makeButton()).toBeDisabled();

    book = styles;
    await user.click(screen.getByLabelText('مطلب سایت'));
    const choice = await screen.findByLabelText('سبک پس‌زمینه');
    expect(within(choice).getAllByRole('option').map((o) => o.textContent)).toEqual(['—', 'ساحل (پسندیده)', 'کارگاه']);
    await user.selectOptions(choice, 'loft');
    expect(await screen.findByText('۸ پس‌زمینه ساخته می‌شود — حدود ۱ دقیقه و ۳۶ ثانیه (میانگین ساخت‌های پیشین همین رایانه، فقط برای پس‌زمینه‌ها).')).toBeInTheDocument();
    await user.click(screen.getByLabelText(/^پس‌زمینهٔ جدا برای هر محصول/));
    expect(await screen.findByText('۸ پس‌زمینه ساخته می‌شود — زمانش پس از نخستین ساخت معلوم می‌شود.')).toBeInTheDocument();
    expect(n.callsOf('catalog_backdrop_info').at(-1)).toEqual({ products: 1, kinds: ['post', 'story', 'article'], styleId: 'loft', perProduct: true });

    await user.click(makeButton());
    expect(n.callsOf('catalog_make_start')[0]).toMatchObject({ request: { backdrop: { style_id: 'loft', per_product: true }, kinds: ['post', 'story', 'article'] } });
  });

  it('a failed start shows its sentence and leaves the button to try again', async () => {
    const user = userEvent.setup();
    const n = native().fail('catalog_make_start', 'catalog.busy');
    await open(n);
    await user.click(screen.getByLabelText('انتخاب کیف برای ساخت'));
    await user.click(makeButton());
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(makeButton()).toBeEnabled();
    expect(screen.queryByRole('progressbar', { name: 'پیشرفت ساخت' })).toBeNull();
  });

  it('in developer mode switches the card free for pictures by itself', async () => {
    const user = userEvent.setup();
    const n = native()
      .on('studio_mode', { developer: true })
      .on('gpu_status', gpuSharing({ router: true }))
      .on('gpu_set_auto_switch', { auto_switch: true });
    await open(n);
    const box = await screen.findByLabelText(/^اگر کارت گرافیک دست مدل متنی محلی بود/);
    expect(box).not.toBeChecked();
    await user.click(box);
    expect(n.callsOf('gpu_set_auto_switch')).toEqual([{ on: true }]);
    await waitFor(() => expect(box).toBeChecked());
  });

  describe('with production recipes', () => {
    const recipe = (id: string, extra: Partial<Recipe>): Recipe => recipeEntry(id, { title_fa: `دستور ${id}`, ...extra });
    const RECIPES = [
      recipe('autumn', { owner: 'builtin', title_fa: 'پاییزه', kinds: ['article', 'carousel'], notes: 'مجموعهٔ پاییز', schedule: false, backdrop: { style_id: 'loft', per_product: true } }),
      recipe('later', { owner: 'builtin', title_fa: 'کمپین', runnable: false }),
      recipe('mine', { title_fa: 'تخفیف', runs: 2, kinds: ['post', 'story'], scenario: 'discount', answers: { discount: '۱۰٪' }, templates: { post: ['t2'] } }),
    ];
    const withRecipes = () => {
      let list = RECIPES;
      return native()
        .on('recipe_list', () => list)
        .on('recipe_used', null)
        .on('recipe_delete', (a) => {
          list = list.filter((r) => r.id !== a.id);
          return null;
        })
        .on('recipe_save', (a) => {
          const { id: _id, backdrop, ...sent } = a.recipe;
          const saved = recipe('new', { ...sent, backdrop: backdrop ? { style_id: backdrop.style_id ?? null, per_product: backdrop.per_product ?? false } : null });
          list = [...list, saved];
          return saved;
        })
        .on('catalog_backdrop_info', (a) => ({ styles: [{ id: 'loft', title_fa: 'کارگاه', liked: false }], style_id: a.styleId ?? null, backdrops: 2, seconds_each: null, seconds: null }));
    };

    it('a recipe fills the settings, never the products; a run counts for it', async () => {
      const user = userEvent.setup();
      const n = await open(withRecipes());
      const choice = await screen.findByLabelText('دستور ساخت');
      await waitFor(() => expect(within(choice).getAllByRole('option')).toHaveLength(4));
      expect(within(choice).getAllByRole('option').map((o) => [o.textContent, (o as HTMLOptionElement).disabled])).toEqual([
        ['بدون دستور؛ تنظیم دستی', false],
        ['پاییزه', false],
        ['کمپین — هنوز در این صفحه اجرا نمی‌شود', true],
        ['تخفیف (۲ بار)', false],
      ]);
      await user.selectOptions(choice, 'autumn');
      expect(screen.getByLabelText('پست')).not.toBeChecked();
      expect(screen.getByLabelText('کاروسل')).toBeChecked();
      expect(screen.getByLabelText('مطلب سایت')).toBeChecked();
      expect(screen.getByLabelText('توضیح مجموعه یا کمپین (برای دسته‌بندی و متن‌ها)')).toHaveValue('مجموعهٔ پاییز');
      expect(screen.getByLabelText(/^زمان پیشنهادی از تقویم برند/)).not.toBeChecked();
      expect(screen.getByLabelText(/^پس‌زمینه را با هوش مصنوعی/)).toBeChecked();
      expect(screen.queryByRole('button', { name: 'حذف این دستور' })).toBeNull();
      expect(screen.getByLabelText('انتخاب مانتو برای ساخت')).not.toBeChecked();

      await user.click(screen.getByLabelText('انتخاب مانتو برای ساخت'));
      await waitFor(() => expect(makeButton()).toBeEnabled());
      const reads = n.callsOf('recipe_list').length;
      await user.click(makeButton());
      expect(n.callsOf('catalog_make_start')[0]).toEqual({
        request: {
          product_ids: ['a'],
          kinds: ['carousel', 'article'],
          notes: 'مجموعهٔ پاییز',
          schedule: false,
          consent: false,
          scenario: null,
          backdrop: { style_id: 'loft', per_product: true },
          templates: {},
        },
      });
      await waitFor(() => expect(n.callsOf('recipe_used')).toEqual([{ id: 'autumn' }]));
      await waitFor(() => expect(n.callsOf('recipe_list').length).toBe(reads + 1));
    });

    it('a recipe with a scenario waits for its answers; the brand\u2019s own recipe can be deleted', async () => {
      const user = userEvent.setup();
      const n = await open(withRecipes());
      await user.click(screen.getByLabelText('انتخاب کیف برای ساخت'));
      const choice = await screen.findByLabelText('دستور ساخت');
      await waitFor(() => expect(within(choice).getAllByRole('option')).toHaveLength(4));
      await user.selectOptions(choice, 'mine');
      expect(makeButton()).toBeDisabled();
      expect(screen.getByText('به پرسش‌های سناریو پاسخ دهید.')).toBeInTheDocument();
      expect(screen.getByRole('group', { name: 'قالب پست: ۱ قالب انتخاب شده' })).toBeInTheDocument();
      await user.click(screen.getByRole('button', { name: 'حذف این دستور' }));
      expect(n.callsOf('recipe_delete')).toEqual([{ id: 'mine' }]);
      await waitFor(() => expect(choice).toHaveValue(''));
      await waitFor(() => expect(within(choice).getAllByRole('option')).toHaveLength(3));
    });

    it('saves the settings as a new recipe and chooses it', async () => {
      const user = userEvent.setup();
      const n = await open(withRecipes());
      const save = screen.getByRole('button', { name: 'ذخیرهٔ این تنظیمات به‌عنوان دستور' });
      expect(save).toBeDisabled();
      expect(screen.getByText('برای ذخیره، نام دستور را بنویسید و دست‌کم یک نوع خروجی انتخاب کنید.')).toBeInTheDocument();
      await user.type(screen.getByLabelText('نام دستور تازه'), ' شب یلدا ');
      await user.click(within(screen.getByRole('group', { name: 'قالب استوری: خودکار' })).getByLabelText('استوری تیره'));
      await user.click(save);
      expect(n.callsOf('recipe_save')).toEqual([
        {
          recipe: {
            title_fa: 'شب یلدا',
            kinds: ['post', 'story'],
            scenario: null,
            answers: {},
            templates: { story: ['s1'] },
            backdrop: null,
            schedule: true,
            notes: '',
          },
        },
      ]);
      await waitFor(() => expect(screen.getByLabelText('دستور ساخت')).toHaveValue('new'));
      expect(screen.getByLabelText('نام دستور تازه')).toHaveValue('');
    });
  });

  describe('with advertising scenarios', () => {
    const gallery = scenarioView('gallery', 'گالری', { formats: ['post', 'carousel'], run_formats: ['carousel'] });

    it('a scenario that makes only carousels leaves carousel chosen, shuts the other kinds and goes with the run', async () => {
      const user = userEvent.setup();
      const n = await open(
        native()
          .on('scenario_list', [gallery])
          .on('scenario_resolve', { resolution: { ready: true, questions: [], warnings: [] }, brief: 'کاروسل معرفی' }),
      );
      expect(screen.getByLabelText('پست')).toBeChecked();
      expect(screen.getByLabelText('استوری')).toBeChecked();
      await user.click(screen.getByLabelText('انتخاب شال برای ساخت'));
      const choice = screen.getByRole('combobox', { name: 'سناریو' });
      await waitFor(() => expect(within(choice).getAllByRole('option')).toHaveLength(2));
      await user.selectOptions(choice, 'gallery');
      expect(screen.getByLabelText('کاروسل')).toBeChecked();
      expect(screen.getByLabelText('کاروسل')).toBeEnabled();
      for (const k of ['پست', 'استوری', 'مطلب سایت']) {
        expect(screen.getByLabelText(k)).not.toBeChecked();
        expect(screen.getByLabelText(k)).toBeDisabled();
      }
      expect(await screen.findByText('نمونهٔ هدف متن برای «شال»: کاروسل معرفی')).toBeInTheDocument();
      expect(n.callsOf('scenario_resolve').at(-1)).toEqual({ scenarioId: 'gallery', productIds: ['c'], answers: {} });
      await waitFor(() => expect(makeButton()).toBeEnabled());
      await user.click(makeButton());
      expect(n.callsOf('catalog_make_start')[0]).toMatchObject({ request: { product_ids: ['c'], kinds: ['carousel'], scenario: { id: 'gallery', answers: {} } } });
    });

    it('a scenario that still misses something holds the run back', async () => {
      const user = userEvent.setup();
      await open(native().on('scenario_list', [gallery]).on('scenario_resolve', { resolution: { ready: false, questions: [], warnings: [] }, brief: '' }));
      await user.click(screen.getByLabelText('انتخاب شال برای ساخت'));
      const choice = screen.getByRole('combobox', { name: 'سناریو' });
      await waitFor(() => expect(within(choice).getAllByRole('option')).toHaveLength(2));
      await user.selectOptions(choice, 'gallery');
      expect(await screen.findByText('به پرسش‌های سناریو پاسخ دهید.')).toBeInTheDocument();
      expect(makeButton()).toBeDisabled();
    });
  });

  describe('with the interrupted run of a closed program', () => {
    const pending = productionJob('old-1', { done: 3, total: 8, failed: 1, text_calls: 2 });

    it('resumes it as a running make', async () => {
      const user = userEvent.setup();
      const n = native().on('production_pending', pending).on('production_resume', 'old-1');
      await open(n);
      const notice = await screen.findByRole('group', { name: 'ساخت نیمه‌تمام' });
      expect(notice).toHaveTextContent(
        'ساخت محتوا با بسته شدن برنامه نیمه‌تمام ماند: ۳ خروجی از ۸ ساخته شده بود (۱ ناموفق). آنچه ساخته شد در صف است و دوباره ساخته نمی‌شود؛ ادامه فقط بقیه را می‌سازد.',
      );
      await user.click(within(notice).getByRole('button', { name: 'ادامهٔ ساخت' }));
      expect(n.callsOf('production_resume')).toEqual([{ jobId: 'old-1' }]);
      expect(await screen.findByText(/^۳ از ۸ — .* — ۲ درخواست متنی$/)).toBeInTheDocument();
      expect(screen.queryByRole('group', { name: 'ساخت نیمه‌تمام' })).toBeNull();
    });

    it('is dismissed, and not shown while a run goes on', async () => {
      const user = userEvent.setup();
      const n = native(running()).on('production_pending', pending).on('production_dismiss', null);
      await open(n);
      await screen.findByRole('button', { name: 'توقف' });
      expect(screen.queryByRole('group', { name: 'ساخت نیمه‌تمام' })).toBeNull();
      act(() => n.emitUntyped('catalog-make-progress', running({ state: 'done' })));
      await user.click(within(await screen.findByRole('group', { name: 'ساخت نیمه‌تمام' })).getByRole('button', { name: 'رها کردن' }));
      expect(n.callsOf('production_dismiss')).toEqual([{ jobId: 'old-1' }]);
      await waitFor(() => expect(screen.queryByRole('group', { name: 'ساخت نیمه‌تمام' })).toBeNull());
    });
  });
});

describe('catalogue making for the assistant', () => {
  let read: ReturnType<typeof useCurrentPageContext> = () => null;
  function Probe() {
    read = useCurrentPageContext();
    return null;
  }

  it('makes for the selection or says why not, and tells the run', async () => {
    const n = native().hold('catalog_make_start');
    n.install();
    render(
      <StrictMode>
        <MemoryRouter initialEntries={['/catalog']}>
          <AppProvider>
            <PageAssistantProvider>
              <CatalogueFromFolder />
              <Probe />
            </PageAssistantProvider>
          </AppProvider>
        </MemoryRouter>
      </StrictMode>,
    );
    await waitFor(() => expect(read()?.summary).toContain('۳ محصول در کاتالوگ برند'));
    expect(read()!.actions!.map((a) => a.id)).toEqual(['analyze', 'select_all', 'make']);
    expect(read()!.summary).toContain('؛ ۰ محصول برای ساخت انتخاب شده؛ نوع‌ها: پست، استوری؛ قالب پست: خودکار؛ قالب استوری: خودکار');
    expect(await read()!.press!('make')).toBe('هیچ محصولی برای ساخت انتخاب نشده است.');
    await act(async () => expect(await read()!.press!('select_all')).toBe(true));
    let answer: Promise<boolean | string> = Promise.resolve(false);
    act(() => {
      answer = read()!.press!('make') as Promise<boolean | string>;
    });
    await waitFor(() => expect(n.pendingCalls('catalog_make_start')).toHaveLength(1));
    expect(n.pendingCalls('catalog_make_start')[0]!.args).toMatchObject({ request: { product_ids: ['a', 'b', 'c'], kinds: ['post', 'story'] } });
    await act(async () => n.resolveNext('catalog_make_start', 'mk-1'));
    expect(await answer).toBe(true);
    await waitFor(() => expect(read()!.summary).toContain('؛ یک ساخت در حال انجام است: ۰ از ۶'));
    expect(await read()!.press!('make')).toBe('یک ساخت در حال انجام است (۰ از ۶)؛ تا پایان یا توقف آن صبر کنید.');
  });
});

describe('TemplatePicker', () => {
  const thirty = Array.from({ length: 30 }, (_, i) => template(`t${i + 1}`, `قالب ${i + 1}`));

  it('lists twelve, the chosen beyond them, all on asking, and finds by title', async () => {
    const user = userEvent.setup();
    const change = vi.fn();
    render(<TemplatePicker label="قالب پست" templates={thirty} chosen={['t20', 't3']} onChange={change} />);
    const group = screen.getByRole('group', { name: 'قالب پست: ۲ قالب انتخاب شده، به نوبت برای محصولات' });
    expect(within(group).getAllByRole('checkbox')).toHaveLength(14);
    expect(screen.getByLabelText('قالب 20')).toBeChecked();
    expect(screen.getByLabelText('خودکار')).not.toBeChecked();
    expect(screen.getByText('۳۰ قالب؛ بهترین‌ها برای هر محصول، به نوبت')).toBeInTheDocument();
    await user.click(screen.getByLabelText('قالب 1'));
    expect(change).toHaveBeenLastCalledWith(['t20', 't3', 't1']);
    await user.click(screen.getByLabelText('قالب 3'));
    expect(change).toHaveBeenLastCalledWith(['t20']);
    await user.click(screen.getByLabelText('خودکار'));
    expect(change).toHaveBeenLastCalledWith([]);
    await user.click(screen.getByRole('button', { name: 'برگشت به خودکار' }));
    expect(change).toHaveBeenCalledTimes(4);

    await user.click(screen.getByRole('button', { name: 'نمایش همهٔ ۳۰ قالب' }));
    expect(within(group).getAllByRole('checkbox')).toHaveLength(31);
    await user.type(screen.getByRole('searchbox', { name: 'جست‌وجو در قالب پست' }), 'هیچ');
    expect(screen.getByText('قالبی با این نام نیست.')).toBeInTheDocument();
  });

  it('without templates says how the picture is made', () => {
    render(<TemplatePicker label="قالب استوری" templates={[]} chosen={[]} onChange={() => {}} />);
    expect(screen.getByText('قالبی برای این نوع نیست؛ تصویر با استودیوی عکس، رنگ برند و لوگو ساخته می‌شود.')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
  });
});
