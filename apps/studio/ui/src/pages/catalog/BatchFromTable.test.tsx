import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { err } from '../../testing/fakeNative';
import { projectSummary, slotView } from '../../testing/frameCatalogSetup';
import { formatTable, platformFormat } from '../../testing/photoStudio';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { projectView } from '../../testing/templates';
import type { BatchItem, BatchRecipe, BatchSummary } from './batch';

const b1 = brand('b1', 'کافه', { accounts: [{ id: 'a1', platform: 'instagram', label: '@cafe', ready: true }] });
const FOLDER = '/home/sara/shop';

const recipe = (extra: Partial<BatchRecipe> = {}): BatchRecipe => ({
  batch_id: 'bt1',
  project_id: 'p1',
  network: 'instagram',
  format: 'post',
  image_folder: '',
  image_slot: '',
  slot_texts: { title: '{name}' },
  caption_template: '{name} {قیمت}',
  title_template: '{name}',
  counter: 1,
  ...extra,
});

const batch = (id: string, extra: Partial<BatchSummary> = {}): BatchSummary => ({
  id,
  name: `دسته ${id}`,
  status: 'pending',
  error_code: null,
  columns: ['نام', 'قیمت'],
  item_count: 2,
  done_count: 0,
  failed_count: 0,
  queued_count: 0,
  recipe: null,
  ...extra,
});

const item = (id: string, extra: Partial<BatchItem> = {}): BatchItem => ({
  id,
  batch_id: 'bt1',
  position: Number(id.slice(1)),
  name: `کالا ${id}`,
  image_path: null,
  cells: { قیمت: '۵۰۰' },
  status: 'pending',
  result_path: null,
  result_caption: null,
  result_title: null,
  error_code: null,
  post_id: null,
  ...extra,
});

const project = projectView('p1', {
  title_fa: 'حراج',
  slots: [slotView('title', 'text', 'title', { label_fa: 'عنوان', max_chars: 20 }), slotView('photo', 'image', 'photo', { label_fa: 'عکس' })],
  formats: [{ network: 'instagram', format: 'post', label_fa: 'پست اینستاگرام', width: 1080, height: 1350, padded: false }],
});

const post = { ...platformFormat('instagram', 'post', 1080, 1350), text: { caption: 2200 } };
const story = { ...platformFormat('instagram', 'story', 1080, 1920), text: { caption: 0 } };

function native(batches: BatchSummary[], items: BatchItem[] = [item('i1'), item('i2')]) {
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [FOLDER] })
    .on('list_batches', () => batches)
    .on('get_batch_items', () => items)
    .on('template_projects', [projectSummary('p1', 'حراج')])
    .on('template_project', project)
    .on('get_platform_formats', formatTable([post, story]))
    .on('work_estimate', null);
}

const open = async (n: ReturnType<typeof native>) => {
  renderApp(n, '/batch');
  await screen.findByRole('heading', { level: 2, name: 'از جدول محصولات' });
  await waitFor(() => expect(screen.queryByText('در حال بارگذاری دسته‌ها...')).toBeNull());
  return n;
};

describe('batch from a product table', () => {
  it('shows the table tab beside the folder tab', async () => {
    await open(native([]));
    const tabs = within(screen.getByRole('tablist', { name: 'روش شروع ساخت گروهی' })).getAllByRole('tab');
    expect(tabs.map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    expect(screen.getByText('هنوز دسته‌ای نساخته‌اید. جدول کالا‌ها را درون‌ریزی کنید.')).toBeInTheDocument();
  });

  it('imports a pasted table once it has a row, with the proposed image column', async () => {
    const user = userEvent.setup();
    let listed: BatchSummary[] = [];
    const n = await open(native([]).on('list_batches', () => listed));
    n.on('import_batch', () => {
      listed = [batch('bt9')];
      return 'bt9';
    });
    await user.click(screen.getByRole('button', { name: 'دستهٔ تازه از جدول' }));
    await user.type(screen.getByLabelText('نام دسته'), ' بهار ');
    const box = screen.getByLabelText('جدول کالا‌ها');
    await user.click(box);
    await user.paste('نام\tPhoto');
    const make = screen.getByRole('button', { name: 'ساخت دسته' });
    expect(make).toBeDisabled();
    await user.paste('\nکفش\tکفش.jpg\t\t');
    expect(make).toBeEnabled();
    expect(screen.getByLabelText('ستون عکس کالا')).toHaveValue('Photo');
    await user.click(make);
    expect(n.callsOf('import_batch')).toEqual([{ name: 'بهار', table: { columns: ['نام', 'Photo'], rows: [['کفش', 'کفش.jpg']] }, imageColumn: 'Photo' }]);
    expect(await screen.findByText('دسته از جدول ساخته شد. حالا دستور آن را بنویسید.')).toBeInTheDocument();
    expect(n.callsOf('get_batch_items').at(-1)).toEqual({ batchId: 'bt9' });
  });

  it('names the placeholders outside the columns and keeps saving off', async () => {
    const user = userEvent.setup();
    await open(native([batch('bt1')]));
    await user.selectOptions(await screen.findByLabelText('طرح قالب'), 'p1');
    await waitFor(() => expect(screen.getByLabelText('قالب‌بندی شبکه')).toHaveValue('instagram/post'));
    expect(screen.getByLabelText('جای عکس در طرح')).toHaveValue('photo');
    const caption = screen.getByLabelText('کپشن هر کالا');
    await user.type(caption, '{{رنگ}');
    expect(screen.getByText('این ستون‌ها در جدول نیستند: {رنگ}')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ذخیرهٔ دستور' })).toBeDisabled();
    await user.clear(caption);
    await user.click(within(screen.getByRole('group', { name: 'ستون‌ها برای کپشن' })).getByRole('button', { name: 'قیمت' }));
    expect(caption).toHaveValue('{قیمت}');
    expect(screen.getByRole('button', { name: 'ذخیرهٔ دستور' })).toBeEnabled();
  });

  it('asks for no caption when the format of the format table has none', async () => {
    const user = userEvent.setup();
    const storyOnly = { ...project, formats: [{ network: 'instagram', format: 'story', label_fa: 'استوری اینستاگرام', width: 1080, height: 1920, padded: false }] };
    await open(native([batch('bt1')]).on('template_project', storyOnly));
    await user.selectOptions(await screen.findByLabelText('طرح قالب'), 'p1');
    await waitFor(() => expect(screen.getByLabelText('قالب‌بندی شبکه')).toHaveValue('instagram/story'));
    expect(screen.queryByLabelText('کپشن هر کالا')).toBeNull();
  });

  it('saves under the stored counter and takes the newer recipe when it changed', async () => {
    const user = userEvent.setup();
    let listed = [batch('bt1', { recipe: recipe() })];
    const n = await open(native(listed).on('list_batches', () => listed));
    n.on('set_batch_recipe', () => {
      listed = [batch('bt1', { recipe: recipe({ caption_template: 'از دیگری', counter: 2 }) })];
      throw err('batch.recipe_changed');
    });
    const caption = await screen.findByLabelText('کپشن هر کالا');
    await user.type(caption, '!');
    await user.click(screen.getByRole('button', { name: 'ذخیرهٔ دستور' }));
    expect(n.callsOf('set_batch_recipe')[0]).toMatchObject({ batchId: 'bt1', expectedCounter: 1 });
    await waitFor(() => expect(caption).toHaveValue('از دیگری'));
    expect(screen.getByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('runs over the items that are not queued and follows the events', async () => {
    const user = userEvent.setup();
    let listed = [batch('bt1', { item_count: 10, queued_count: 3, done_count: 3, recipe: recipe() }), batch('bt2')];
    const n = await open(native(listed).on('list_batches', () => listed).on('execute_batch', 'bt1'));
    await user.click(await screen.findByRole('button', { name: 'اجرای دوباره' }));
    expect(n.callsOf('execute_batch')).toEqual([{ batchId: 'bt1' }]);
    expect(await screen.findByText('۰ از ۷ کالا انجام شد')).toBeInTheDocument();

    const itemReads = n.callsOf('get_batch_items').length;
    act(() => n.emit('batch-progress', { batch_id: 'bt2', state: 'running', done: 1, failed: 0, total: 2, error: null }));
    expect(await screen.findByRole('button', { name: /دسته bt2 — در حال اجرا/ })).toBeInTheDocument();
    act(() => n.emit('batch-progress', { batch_id: 'bt2', state: 'done', done: 2, failed: 0, total: 2, error: null }));
    await waitFor(() => expect(screen.queryByRole('button', { name: /دسته bt2 — در حال اجرا/ })).toBeNull());
    expect(n.callsOf('get_batch_items').length).toBe(itemReads);

    act(() => n.emit('batch-progress', { batch_id: 'bt1', state: 'running', done: 2, failed: 1, total: 7, error: null }));
    expect(await screen.findByText('۳ از ۷ کالا انجام شد (۱ خطا)')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'لغو اجرا' }));
    expect(n.callsOf('cancel_batch')).toEqual([{ batchId: 'bt1' }]);
    listed = [batch('bt1', { status: 'done', item_count: 10, queued_count: 3, done_count: 9, failed_count: 1, recipe: recipe() }), batch('bt2')];
    act(() => n.emit('batch-progress', { batch_id: 'bt1', state: 'done', done: 6, failed: 1, total: 7, error: null }));
    expect(await screen.findByText('اجرای دسته تمام شد: ۶ تصویر ساخته شد، ۱ کالا خطا داشت.')).toBeInTheDocument();
    expect(n.callsOf('get_batch_items').length).toBe(itemReads + 1);
  });

  it('queues the finished items for the chosen accounts and lists what failed', async () => {
    const user = userEvent.setup();
    const items = [item('i1', { status: 'done', result_path: '/w/out/1.jpg', result_caption: 'کپشن یک' }), item('i2', { status: 'done', result_path: '/w/out/2.jpg' })];
    const n = await open(native([batch('bt1', { done_count: 2, recipe: recipe() })], items));
    n.on('queue_batch', { queued: 1, failed: [{ item_id: 'i2', error: { code: 'post.invalid_output', params: {} } }] });
    const add = await screen.findByRole('button', { name: 'افزودن ۲ نتیجه به صف' });
    expect(add).toBeDisabled();
    await user.click(screen.getByLabelText('@cafe'));
    await user.click(add);
    expect(n.callsOf('queue_batch')).toEqual([{ batchId: 'bt1', accountIds: ['a1'] }]);
    expect(await screen.findByText('۱ کالا به صف محلی اضافه شد. ارسال به پلمورا از صفحهٔ صف و با تأیید شما انجام می‌شود.')).toBeInTheDocument();
    expect(screen.getByText(/^کالا i2: /)).toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'تصویر ساخته‌شدهٔ کالا i1' })).toBeInTheDocument();
  });
});
