import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { err } from '../../testing/fakeNative';
import { catalogProduct } from '../../testing/frameCatalogSetup';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { productLine } from '../queue/QueuePage';
import {
  analysisPossible,
  catalogSummary,
  cloudConsentLine,
  cutShortLine,
  earlierProducts,
  lastPhotoLine,
  mergeTarget,
  moveTargetNames,
  exampleLine,
  overLimitLine,
  partLabel,
  productRecord,
  progressLine,
  scanLine,
  selectableProducts,
  splitColours,
  toggledParts,
  type FolderScan,
  type Product,
  type ProductPhoto,
  type ScanPart,
} from './catalog';
import { tabOfPath } from './GroupMakingPage';

const b1 = brand('b1', 'کافه');
const FOLDER = '/home/sara/shop';

const part = (name: string, extra: Partial<ScanPart> = {}): ScanPart => ({ name, photos: 3, not_product: 0, chosen: true, described: 3, ...extra });

const scanOf = (extra: Partial<FolderScan> = {}): FolderScan => ({
  parts: [part('')],
  described: 3,
  known: 0,
  over_limit: 0,
  over_limit_new: 0,
  limit: 300,
  not_product: 0,
  examples: [],
  with_left_out: false,
  incomplete: false,
  vision: { place: 'local', service: '', fallback: '' },
  ...extra,
});

const product = (id: string, name: string, extra: Partial<Product> = {}): Product =>
  catalogProduct(id, name, FOLDER, { category: 'مانتو', colors: ['بژ'], photos: [{ rel_path: `${id}.jpg`, color: 'بژ', position: 0, folder: '' }], ...extra });

describe('catalogue rules', () => {
  it.each([
    [{}, 'با انتقال آخرین عکس، محصول «شال» از کاتالوگ حذف می‌شود.'],
    [{ old_price: '۱۰' }, 'با انتقال آخرین عکس، محصول «شال» با نام و قیمت از کاتالوگ حذف می‌شود.'],
    [{ last_posted_at: 1 }, 'با انتقال آخرین عکس، محصول «شال» با نام و پست‌هایش از کاتالوگ حذف می‌شود.'],
    [{ price: '۹', last_posted_at: 1 }, 'با انتقال آخرین عکس، محصول «شال» با نام، قیمت و پست‌هایش از کاتالوگ حذف می‌شود.'],
  ])('names what a move of the last photo takes with the product (%o)', (extra, line) => {
    expect(lastPhotoLine(product('s', 'شال', extra))).toBe(line);
  });

  it('splits colour texts at either comma', () => {
    expect(splitColours('قرمز، آبی,سبز')).toEqual(['قرمز', 'آبی', 'سبز']);
    expect(splitColours(' ، ,')).toEqual([]);
  });

  it.each([
    ['no folder', '', scanOf(), false, false],
    ['nothing chosen', FOLDER, scanOf({ described: 0 }), false, false],
    ['local model', FOLDER, scanOf(), false, true],
    ['cloud without consent', FOLDER, scanOf({ vision: { place: 'cloud', service: 'ابر', fallback: '' } }), false, false],
    ['cloud with consent', FOLDER, scanOf({ vision: { place: 'cloud', service: 'ابر', fallback: '' } }), true, true],
    ['no model', FOLDER, scanOf({ vision: { place: 'none', service: '', fallback: '' } }), true, false],
    ['no model, all known', FOLDER, scanOf({ known: 3, vision: { place: 'none', service: '', fallback: '' } }), false, true],
  ])('analysis possible: %s', (_, folder, scan, consent, possible) => expect(analysisPossible(folder, scan, consent)).toBe(possible));

  it('toggles parts from the shown selection, in the scan order', () => {
    const parts = [part('A'), part('B'), part('C', { chosen: false })];
    expect(toggledParts(parts, null, 'A', false)).toEqual(['B']);
    expect(toggledParts(parts, null, 'C', true)).toEqual(['A', 'B', 'C']);
    expect(toggledParts(parts, ['C'], 'A', true)).toEqual(['A', 'C']);
  });

  it('labels parts', () => {
    expect(partLabel(part(''), false)).toBe('خود پوشه: ۳ عکس');
    // A part's name is isolated, so that a Latin name keeps its colon after it in the Persian line.
    expect(partLabel(part('men', { not_product: 2, described: 2 }), false)).toBe('\u2068men\u2069: ۳ عکس، ۲ کنار گذاشته (این بار ۲)');
    expect(partLabel(part('men', { not_product: 2, described: 3 }), true)).toBe('\u2068men\u2069: ۳ عکس، ۲ کنار گذاشته (این بار ۳)');
    expect(partLabel(part('men', { chosen: false, described: 0 }), false)).toBe('\u2068men\u2069: ۳ عکس');
    expect(exampleLine({ rel_path: 'shop/a.png', reason: 'screen' })).toBe('\u2066shop/a.png\u2069 — تصویر صفحه');
  });

  it('tells the order of a run past its limit and advises another run only while photos wait', () => {
    expect(scanLine(scanOf())).toBe('۳ عکس توصیف می‌شود؛ اول عکس‌های خود پوشه، بعد هر زیرپوشه به ترتیب نام.');
    const waiting = scanOf({ described: 300, over_limit: 100, over_limit_new: 100 });
    expect(scanLine(waiting)).toBe(
      '۳۰۰ عکس توصیف می‌شود؛ اول عکس‌هایی که هنوز در هیچ محصولی نیستند، بعد بقیه؛ هر دو به ترتیب خود پوشه و بعد زیرپوشه‌ها به ترتیب نام.',
    );
    expect(overLimitLine(waiting)).toBe(
      'هر بار حداکثر ۳۰۰ عکس توصیف می‌شود؛ ۱۰۰ عکسِ بخش‌های انتخاب‌شده که هنوز در هیچ محصولی نیستند این بار بررسی نمی‌شوند. بعد از این بار، همین بخش‌ها را دوباره دسته‌بندی کنید؛ دفعهٔ بعد اول همین عکس‌ها برداشته می‌شوند.',
    );
    expect(overLimitLine({ ...waiting, over_limit_new: 0 })).toBe(
      'هر بار حداکثر ۳۰۰ عکس توصیف می‌شود؛ ۱۰۰ عکس دیگرِ بخش‌های انتخاب‌شده در محصول‌ها هستند و این بار کنار می‌مانند: هر کدام در همان محصولی می‌ماند که دارد.',
    );
  });

  it('counts the products of the folder with a photo in a section the run takes', () => {
    const scan = scanOf({ parts: [part(''), part('men'), part('women', { chosen: false })] });
    const at = (id: string, rel: string, folder = FOLDER) => product(id, id, { folder, photos: [{ rel_path: rel, color: '', position: 0, folder: '' }] });
    const products = [at('root', 'a.jpg'), at('men', 'men/1.jpg'), at('women', 'women/1.jpg'), at('elsewhere', 'a.jpg', '/other')];
    expect(earlierProducts(products, FOLDER, scan, null)).toBe(2);
    expect(earlierProducts(products, FOLDER, scan, ['women'])).toBe(1);
    expect(earlierProducts(products, FOLDER, scan, [])).toBe(0);
  });

  it('sends positions as the photos\u2019 places, an empty note for none and the photos as read', () => {
    const p = product('p1', 'کیف', {
      photos: [
        { rel_path: 'b.jpg', color: '', position: 7, folder: '' },
        { rel_path: 'a.jpg', color: 'سیاه', position: 2, folder: '/elsewhere' },
      ],
    });
    const read = [
      { rel_path: 'b.jpg', color: '', position: 0, folder: '' },
      { rel_path: 'a.jpg', color: 'سیاه', position: 1, folder: '/elsewhere' },
    ];
    expect(productRecord(p)).toEqual({
      name: 'کیف',
      category: 'مانتو',
      colors: ['بژ'],
      details: '',
      folder: FOLDER,
      photos: read,
      note: '',
      read_photos: read,
    });
    // A move's save: the list with the photo it gains, beside the list it was made from.
    const moved = { rel_path: 'c.jpg', color: '', position: 0, folder: '/third' };
    expect(productRecord(p, [...p.photos, moved])).toMatchObject({ photos: [...read, { ...moved, position: 2 }], read_photos: read });
  });

  it('selects only products without a note and merges into the first in catalogue order', () => {
    const list = [product('a', 'الف'), product('b', 'ب', { note: 'برند دیگر' }), product('c', 'ج')];
    expect(selectableProducts(list).map((p) => p.id)).toEqual(['a', 'c']);
    expect(mergeTarget(list, ['c', 'a'])?.id).toBe('a');
    expect(catalogSummary(list, null, FOLDER)).toBe(
      '۳ محصول در کاتالوگ برند؛ ۲ محصول را «انتخاب همه» برمی‌دارد؛ ۱ محصول یادداشت دارد و فقط دستی انتخاب می‌شود (ب)',
    );
    expect(catalogSummary([], scanOf({ vision: { place: 'cloud', service: 'ابر', fallback: '' } }), FOLDER)).toBe(
      '۰ محصول در کاتالوگ برند؛ ۰ محصول را «انتخاب همه» برمی‌دارد؛ پوشهٔ shop: ۳ عکس برای توصیف، ۰ تصویر صفحه یا طرح کنار گذاشته، ۰ عکس بیش از حد یک بار؛ توصیف در ابر و فقط با رضایت کاربر',
    );
  });

  it.each([
    ['describe', 'توصیف عکس‌ها: ۲ از ۵ (چهار عکس با هم؛ عکس‌هایی که قبلاً توصیف شده‌اند دوباره فرستاده نمی‌شوند)'],
    ['group', 'گروه‌بندی عکس‌ها به محصول...'],
    ['done', '۳ محصول پیدا شد؛ بازبینی و اصلاح کنید.'],
    ['stopped', 'متوقف شد؛ ۲ عکسِ توصیف‌شده به ۳ محصول دسته‌بندی شد. اجرای دوباره عکس‌های توصیف‌شده را دوباره نمی‌فرستد.'],
    ['canceled', 'متوقف شد؛ هنوز عکسی توصیف نشده بود.'],
  ])('progress line of %s', (state, line) =>
    expect(progressLine({ job_id: 'j', state, done: 2, total: 5, products: 3, error: null })).toBe(line),
  );

  it('names the cloud service of the consent, or the cloud in general', () => {
    const cloud = (service: string) => scanOf({ vision: { place: 'cloud', service, fallback: '' } });
    expect(cloudConsentLine(cloud('api.pelmora.app'))).toContain('۳ عکس تازه برای توصیف به api.pelmora.app فرستاده می‌شود');
    expect(cloudConsentLine(cloud(''))).toContain('برای توصیف به سرویس ابری فرستاده می‌شود');
  });

  it('tabs follow the path', () => {
    expect(tabOfPath('/batch')).toBe('table');
    expect(tabOfPath('/batch/x')).toBe('table');
    expect(tabOfPath('/catalog')).toBe('folder');
  });

  it('names the product of a queued post', () => {
    const names = new Map([['p1', 'مانتو کتان']]);
    expect(productLine({ product_id: 'p1', title: 'پست' }, names)).toBe('محصول: مانتو کتان');
    expect(productLine({ product_id: 'p1', title: 'مانتو کتان پاییزه' }, names)).toBe('');
    expect(productLine({ product_id: 'gone', title: 'پست' }, names)).toBe('محصول: حذف‌شده از کاتالوگ');
    expect(productLine({ product_id: 'p1', title: 'پست' }, null)).toBe('');
    expect(productLine({ product_id: null, title: 'پست' }, names)).toBe('');
  });
});

// `refused`: the products whose save fails (the disk gone between two steps of a move).
function native(products: Product[], scan: FolderScan = scanOf(), refused: readonly string[] = []) {
  let list = products;
  const found = (id: string): Product => {
    const p = list.find((q) => q.id === id);
    if (!p) throw err('catalog.not_found');
    return p;
  };
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [FOLDER] })
    .on('catalog_products', () => list)
    .on('catalog_scan', () => scan)
    .on('catalog_analyze_start', 'job-1')
    .on('catalog_analyze_cancel', null)
    // As the native side keeps a photo in one product: a photo it gives one (the same path where it
    // lies) leaves the product that held it.
    .on('catalog_update', (args) => {
      if (refused.includes(args.id)) throw err('workspace.io');
      const target = found(args.id);
      const lies = (p: Product, ph: ProductPhoto) => `${ph.folder || p.folder}\n${ph.rel_path}`;
      const photos = args.product.photos.map((ph) => ({ ...ph, folder: ph.folder === target.folder ? '' : (ph.folder ?? '') }));
      const given = new Set(photos.map((ph) => lies(target, ph)));
      list = list.map((p) =>
        p.id === args.id ? { ...p, ...args.product, photos } : { ...p, photos: p.photos.filter((ph) => !given.has(lies(p, ph))) },
      );
      return found(args.id);
    })
    .on('catalog_delete', (args) => {
      list = list.filter((p) => p.id !== args.id);
      return null;
    })
    .on('catalog_merge', (args) => {
      list = list.filter((p) => !args.from.includes(p.id));
      return found(args.into);
    })
    .on('catalog_set_sales', (args) => found(args.id))
    .on('scenario_list', []);
}

// Each save's product and the photos it was given, in their order.
const savedPhotos = (n: ReturnType<typeof native>) =>
  n.callsOf('catalog_update').map((a) => [a.id, (a.product as { photos: unknown }).photos]);

const open = async (n: ReturnType<typeof native>) => {
  renderApp(n, '/catalog');
  await screen.findByRole('heading', { level: 1, name: 'ساخت گروهی' });
  await waitFor(() => expect(screen.queryByText('در حال خواندن محصول‌ها…')).toBeNull());
  return n;
};

describe('group making page', () => {
  it('scans the first folder, analyses, follows the progress and reads the products again', async () => {
    const user = userEvent.setup();
    const n = await open(native([]));
    await screen.findByText('۳ عکس توصیف می‌شود؛ اول عکس‌های خود پوشه، بعد هر زیرپوشه به ترتیب نام.');
    expect(n.callsOf('catalog_scan')).toEqual([{ folder: FOLDER, parts: null, withLeftOut: false }]);
    // The granted folder reads left to right inside the right-to-left choice.
    expect(screen.getByRole('option', { name: `\u2066${FOLDER}\u2069` })).toHaveValue(FOLDER);
    expect(screen.queryByRole('group', { name: 'بخش‌های این پوشه' })).toBeNull();
    await user.type(screen.getByLabelText('توضیح مجموعه یا کمپین (برای دسته‌بندی و متن‌ها)'), 'مانتو');
    await user.click(screen.getByRole('button', { name: 'دسته‌بندی عکس‌ها به محصول' }));
    expect(n.callsOf('catalog_analyze_start')).toEqual([{ folder: FOLDER, notes: 'مانتو', consent: false, parts: null, withLeftOut: false }]);
    await user.click(await screen.findByRole('button', { name: 'توقف' }));
    expect(n.callsOf('catalog_analyze_cancel')).toHaveLength(1);
    const reads = n.callsOf('catalog_products').length;
    act(() => n.emit('catalog-progress', { job_id: 'job-1', state: 'describe', done: 1, total: 3, products: 0, error: null }));
    expect(await screen.findByRole('progressbar', { name: 'پیشرفت دسته‌بندی' })).toHaveAttribute('value', '1');
    act(() => n.emit('catalog-progress', { job_id: 'job-1', state: 'failed', done: 0, total: 3, products: 0, error: { code: 'model.unreachable', params: {} } }));
    await waitFor(() => expect(n.callsOf('catalog_products').length).toBe(reads + 1));
    await waitFor(() => expect(n.callsOf('catalog_scan')).toHaveLength(2)); // its counts follow the run
    expect(screen.getByRole('alert')).not.toBeEmptyDOMElement();
    expect(screen.queryByRole('button', { name: 'توقف' })).toBeNull();
  });

  it('tells once of a description run that the program\u2019s end cut short, until a new run starts', async () => {
    const user = userEvent.setup();
    const cut = { job_id: 'old', folder: FOLDER, done: 120, total: 300, started_at: 1 };
    let scans = 0;
    const parts = [part('A'), part('B')];
    const n = native([]).on('catalog_scan', () => (++scans === 1 ? scanOf({ parts, cut_short: cut }) : scanOf({ parts })));
    await open(n);
    const line = await screen.findByText(/با بسته شدن برنامه نیمه‌تمام ماند/);
    expect(line).toHaveTextContent(
      `دسته‌بندی عکس‌های پوشهٔ \u2066${FOLDER}\u2069 با بسته شدن برنامه نیمه‌تمام ماند: ۱۲۰ عکس از ۳۰۰ بررسی شده بود و توصیف‌هایشان نگه داشته شده است. برای ساختن محصول‌ها «دسته‌بندی عکس‌ها به محصول» را دوباره بزنید؛ عکس‌های توصیف‌شده دوباره فرستاده نمی‌شوند.`,
    );
    // A later scan (another part chosen) no longer carries it; the page still says it.
    await user.click(screen.getByLabelText(/^\u2068A\u2069: /));
    await waitFor(() => expect(n.callsOf('catalog_scan')).toHaveLength(2));
    expect(screen.getByText(/با بسته شدن برنامه نیمه‌تمام ماند/)).toBe(line);
    await user.click(screen.getByRole('button', { name: 'دسته‌بندی عکس‌ها به محصول' }));
    await waitFor(() => expect(screen.queryByText(/با بسته شدن برنامه نیمه‌تمام ماند/)).toBeNull());
    expect(cutShortLine({ ...cut, done: 0 })).toContain('هنوز عکسی از ۳۰۰ عکس توصیف نشده بود');
  });

  it('says before a run that the products already made of its sections are kept', async () => {
    await open(native([product('a', 'کیف چرمی قهوه‌ای')]));
    expect(
      await screen.findByText(
        '۱ محصولِ این بخش‌ها از قبل در کاتالوگ است و دسته‌بندی دوباره آن‌ها را با محصول تازه عوض نمی‌کند: هر محصول به گروهی می‌رسد که بیشتر عکس‌هایش را دارد و نام و متن‌هایی که خودتان نوشته‌اید، قیمت و پیوند پست‌هایش را نگه می‌دارد؛ فقط عکس‌ها و متن‌هایی که دست نزده‌اید از توصیف تازه می‌آید. محصول‌هایی که خودتان نام، قیمت یا پستی برایشان گذاشته‌اید جدا می‌مانند و عکس‌هایشان را نگه می‌دارند، حتی اگر توصیف تازه آن عکس‌ها را در یک گروه یا در چند گروه بگذارد؛ عکسی هم که خودتان جابه‌جا کرده‌اید همان‌جا می‌ماند.',
      ),
    ).toBeInTheDocument();
  });

  it('says on the card of a product left without photos that they are no longer in its section', async () => {
    await open(
      native([
        product('a', 'ماگ سرامیکی قرمز', { photos: [], price: '۱۲۰٬۰۰۰ تومان' }),
        product('b', 'ماگ سرامیکی'),
        catalogProduct('c', 'کیف همکار', '', { photos: [] }),
      ]),
    );
    const gone = /^عکس‌های این محصول دیگر در بخش خودش در پوشه نیستند \(جابه‌جا یا پاک شده‌اند\)؛ خود محصول با نام، قیمت و پست‌هایش مانده است\./;
    expect(within(await screen.findByRole('article', { name: 'ماگ سرامیکی قرمز' })).getByText(gone)).toBeInTheDocument();
    // A product with its photos, and one another member shared (no folder), say nothing of it.
    expect(within(screen.getByRole('article', { name: 'ماگ سرامیکی' })).queryByText(gone)).toBeNull();
    expect(within(screen.getByRole('article', { name: 'کیف همکار' })).queryByText(gone)).toBeNull();
  });

  it('says on each card whose photos are gone from their folder (the folder renamed on disk) how many, and shows which', async () => {
    const two = [0, 1].map((i) => ({ rel_path: `men/${i}.jpg`, color: '', position: i, folder: '' }));
    await open(
      native([
        product('a', 'مانتو بلند', { photos: two, missing: [0, 1] }),
        product('b', 'مانتو کوتاه', { photos: two.map((ph) => ({ ...ph, rel_path: `b${ph.rel_path}` })), missing: [1] }),
        product('c', 'مانتو تازه', { photos: two, missing: [] }),
      ]),
    );
    const gone = (name: string) => within(screen.getByRole('article', { name })).queryByText(/روی این رایانه نیست/);
    expect(gone('مانتو بلند')).toHaveTextContent(
      /^عکس‌های این محصول دیگر در پوشهٔ خود روی این رایانه نیستند \(پوشه یا عکس جابه‌جا شده، نامش عوض شده یا پاک شده، یا دیسکش وصل نیست\)؛ خود محصول با نام، قیمت و پست‌هایش مانده است\. .*«انتقال به…»/,
    );
    expect(gone('مانتو کوتاه')).toHaveTextContent(/^۱ عکس از ۲ عکس این محصول دیگر در پوشهٔ خود روی این رایانه نیست \(/);
    expect(gone('مانتو تازه')).toBeNull();
    // The photo that is there shows; the one that is not says so with its path, and can still be moved.
    const short = screen.getByRole('article', { name: 'مانتو کوتاه' });
    expect(within(short).getAllByRole('img').map((i) => i.getAttribute('src'))).toEqual([`pelmora-asset://localhost${FOLDER}/bmen/0.jpg`]);
    expect(within(short).getByText('در پوشه نیست: \u2066bmen/1.jpg\u2069')).toBeInTheDocument();
    expect(within(short).getByLabelText('انتقال bmen/1.jpg')).toBeInTheDocument();
    expect(within(screen.getByRole('article', { name: 'مانتو بلند' })).queryAllByRole('img')).toEqual([]);
  });

  it('asks the cloud consent for new photos only', async () => {
    const user = userEvent.setup();
    const cloud = { place: 'cloud', service: 'پلمورا', fallback: '' };
    await open(native([], scanOf({ vision: cloud, parts: [part('A'), part('B')] })));
    const analyse = screen.getByRole('button', { name: 'دسته‌بندی عکس‌ها به محصول' });
    expect(analyse).toBeDisabled();
    await user.click(await screen.findByLabelText(/به پلمورا فرستاده می‌شود/));
    expect(analyse).toBeEnabled();
  });

  it('shows no counts of the folder chosen before while the new one is scanned', async () => {
    const user = userEvent.setup();
    const other = '/home/sara/winter';
    let answer: (scan: FolderScan) => void = () => {};
    const n = native([])
      .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [FOLDER, other] })
      .on('catalog_scan', (args) => (args.folder === FOLDER ? scanOf() : new Promise<FolderScan>((resolve) => (answer = resolve))));
    await open(n);
    await screen.findByText(/^۳ عکس توصیف می‌شود/);
    await user.selectOptions(screen.getByRole('combobox', { name: /پوشه/ }), other);
    await waitFor(() => expect(n.callsOf('catalog_scan').at(-1)).toEqual({ folder: other, parts: null, withLeftOut: false }));
    expect(screen.queryByText(/^۳ عکس توصیف می‌شود/)).toBeNull();
    expect(screen.getByRole('button', { name: 'دسته‌بندی عکس‌ها به محصول' })).toBeDisabled();
    act(() => answer(scanOf({ parts: [part('', { photos: 7, described: 7 })], described: 7 })));
    expect(await screen.findByText(/^۷ عکس توصیف می‌شود/)).toBeInTheDocument();
  });

  it('sends the chosen parts from the shown selection', async () => {
    const user = userEvent.setup();
    const n = await open(native([], scanOf({ parts: [part('A'), part('B'), part('C', { chosen: false, described: 0 })] })));
    await user.click(await screen.findByLabelText(/^\u2068A\u2069: /));
    await waitFor(() => expect(n.callsOf('catalog_scan').at(-1)).toEqual({ folder: FOLDER, parts: ['B'], withLeftOut: false }));
  });

  it('renames, prices, moves the last photo, merges and deletes', async () => {
    const user = userEvent.setup();
    const n = await open(
      native([product('a', 'مانتو'), product('b', 'کت', { note: 'برند دیگر' }), product('c', 'دامن', { price: '۹۰ هزار تومان', last_posted_at: 5 })]),
    );
    expect(screen.getByText(/\(جز کالا‌های یادداشت‌دار\)/)).toBeInTheDocument();

    const first = screen.getByRole('article', { name: 'مانتو' });
    const name = within(first).getByLabelText('نام محصول');
    await user.clear(name);
    expect(within(first).getByText('نام محصول خالی است')).toBeInTheDocument();
    expect(within(first).getByRole('button', { name: 'ذخیره' })).toBeDisabled();
    await user.type(name, 'مانتو کتان');
    await user.click(within(first).getByRole('button', { name: 'ذخیره' }));
    await waitFor(() => expect(n.callsOf('catalog_update')).toHaveLength(1));
    expect(n.callsOf('catalog_update')[0]).toMatchObject({ id: 'a', product: { name: 'مانتو کتان', note: '' } });

    const priced = screen.getByRole('article', { name: 'مانتو کتان' });
    const save = within(priced).getByRole('button', { name: 'ثبت قیمت' });
    expect(save).toBeDisabled();
    await user.type(within(priced).getByLabelText('قیمت (همان‌طور که در متن بیاید)'), '۱۲۰ هزار تومان');
    await user.click(save);
    expect(n.callsOf('catalog_set_sales')).toEqual([{ id: 'a', facts: { price: '۱۲۰ هزار تومان', old_price: '', price_note: null, in_stock: null } }]);

    // The skirt's last photo: the move asks first, and cancelling changes nothing.
    const skirt = screen.getByRole('article', { name: 'دامن' });
    const updates = n.callsOf('catalog_update').length;
    await user.selectOptions(within(skirt).getByLabelText('انتقال c.jpg'), 'a');
    const ask = within(skirt).getByRole('alertdialog', { name: 'انتقال آخرین عکس دامن' });
    expect(ask).toHaveTextContent('با انتقال آخرین عکس، محصول «دامن» با نام، قیمت و پست‌هایش از کاتالوگ حذف می‌شود.');
    await user.click(within(ask).getByRole('button', { name: 'انصراف' }));
    expect(screen.queryByRole('alertdialog', { name: 'انتقال آخرین عکس دامن' })).toBeNull();
    expect(n.callsOf('catalog_update')).toHaveLength(updates);
    expect(n.callsOf('catalog_delete')).toEqual([]);
    expect(within(screen.getByRole('article', { name: 'دامن' })).getByLabelText('انتقال c.jpg')).toBeInTheDocument();
    await user.selectOptions(within(skirt).getByLabelText('انتقال c.jpg'), 'a');
    await user.click(within(skirt).getByRole('button', { name: 'انتقال و حذف' }));
    // The coat is given the photo with the folder it lies in (the native side takes it from the
    // skirt then), and the emptied skirt goes, as the person said.
    await waitFor(() => expect(n.callsOf('catalog_delete')).toEqual([{ id: 'c' }]));
    expect(n.callsOf('catalog_update').slice(updates)).toEqual([
      {
        id: 'a',
        product: expect.objectContaining({
          name: 'مانتو کتان',
          photos: [
            { rel_path: 'a.jpg', color: 'بژ', position: 0, folder: '' },
            { rel_path: 'c.jpg', color: 'بژ', position: 1, folder: FOLDER },
          ],
        }),
      },
    ]);
    await waitFor(() => expect(screen.queryByRole('article', { name: 'دامن' })).toBeNull());
    expect(within(screen.getByRole('article', { name: 'مانتو کتان' })).getAllByRole('img').map((i) => i.getAttribute('alt'))).toEqual([
      'مانتو کتان بژ',
      'مانتو کتان بژ',
    ]);

    await user.click(screen.getByLabelText('انتخاب کت برای ساخت'));
    await user.click(screen.getByLabelText('انتخاب مانتو کتان برای ساخت'));
    await user.click(screen.getByRole('button', { name: 'یکی کردن ۲ محصول انتخاب‌شده' }));
    expect(screen.getByRole('alertdialog', { name: 'یکی کردن محصولات' })).toHaveTextContent('«مانتو کتان» و ۱ محصول دیگر یکی می‌شوند');
    await user.click(screen.getByRole('button', { name: 'یکی کن' }));
    expect(n.callsOf('catalog_merge')).toEqual([{ into: 'a', from: ['b'] }]);

    const last = await screen.findByRole('article', { name: 'مانتو کتان' });
    await user.click(within(last).getByRole('button', { name: 'حذف' }));
    expect(screen.getByRole('alertdialog', { name: 'حذف مانتو کتان' })).toHaveTextContent('«مانتو کتان» از کاتالوگ برداشته شود؟ عکس‌ها روی رایانه می‌مانند.');
    await user.click(screen.getByRole('button', { name: 'بله، حذف شود' }));
    await waitFor(() => expect(n.callsOf('catalog_delete')).toEqual([{ id: 'c' }, { id: 'a' }]));
    expect(await screen.findByText('هنوز محصولی نیست؛ اول عکس‌های یک پوشه را دسته‌بندی کنید.')).toBeInTheDocument();
  });

  // Four «شال سبز»: of the shop, of the 650-photo folder, of another folder named "shop" too, of
  // the brand's other computer; and a second of the shop's with two photos.
  const scarves = () => [
    product('s1', 'شال سبز', { photos: [0, 1].map((i) => ({ rel_path: `s1-${i}.jpg`, color: '', position: i, folder: '' })) }),
    product('s2', 'شال سبز', { folder: '/media/650' }),
    product('s3', 'شال سبز', { folder: '/mnt/old/shop' }),
    product('s4', 'شال سبز', { folder: '', photos: [] }),
    product('s5', 'شال سبز'),
  ];

  it.each([
    [
      'four of one name in four places, two of them in one folder',
      scarves(),
      [
        `\u2068شال سبز\u2069 — پوشهٔ \u2066${FOLDER}\u2069، عکس \u2066s1-0.jpg\u2069`,
        '\u2068شال سبز\u2069 — پوشهٔ \u2068650\u2069',
        '\u2068شال سبز\u2069 — پوشهٔ \u2066/mnt/old/shop\u2069',
        '\u2068شال سبز\u2069 — از رایانهٔ دیگر',
        `\u2068شال سبز\u2069 — پوشهٔ \u2066${FOLDER}\u2069، عکس \u2066s5.jpg\u2069`,
      ],
    ],
    [
      'two of the other computer, neither with a photo',
      [product('o1', 'کیف', { folder: '', photos: [] }), product('o2', 'کیف', { folder: '', photos: [] })],
      ['\u2068کیف\u2069 — از رایانهٔ دیگر، بی‌عکس (۱)', '\u2068کیف\u2069 — از رایانهٔ دیگر، بی‌عکس (۲)'],
    ],
  ])('names every product of the move list with where its photos are: %s', (_, products, names) => {
    expect([...moveTargetNames(products).values()]).toEqual(names);
  });

  it('moves a photo to a product of another folder: it lies where it lay, and shows from there', async () => {
    const user = userEvent.setup();
    const n = await open(native(scarves()));
    const first = screen.getAllByRole('article', { name: 'شال سبز' })[0]!;
    const choice = within(first).getByLabelText('انتقال s1-1.jpg');
    expect(within(choice).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'انتقال به…',
      ...[...moveTargetNames(scarves()).entries()].filter(([id]) => id !== 's1').map(([, name]) => name),
    ]);
    await user.selectOptions(choice, 's2');
    // The big folder's scarf is given the photo with the folder it lies in, then the shop's is saved
    // without it.
    await waitFor(() => expect(n.callsOf('catalog_update')).toHaveLength(2));
    expect(savedPhotos(n)).toEqual([
      [
        's2',
        [
          { rel_path: 's2.jpg', color: 'بژ', position: 0, folder: '' },
          { rel_path: 's1-1.jpg', color: '', position: 1, folder: FOLDER },
        ],
      ],
      ['s1', [{ rel_path: 's1-0.jpg', color: '', position: 0, folder: '' }]],
    ]);
    const big = screen.getAllByRole('article', { name: 'شال سبز' })[1]!;
    await waitFor(() => expect(within(big).getAllByRole('img')).toHaveLength(2));
    expect(within(big).getAllByRole('img').map((i) => i.getAttribute('src'))).toEqual([
      'pelmora-asset://localhost/media/650/s2.jpg',
      'pelmora-asset://localhost/home/sara/shop/s1-1.jpg',
    ]);
    // Moved on from there, to the other computer's product: the photo still says where it lies.
    await user.selectOptions(within(big).getByLabelText('انتقال s1-1.jpg'), 's4');
    await waitFor(() => expect(n.callsOf('catalog_update')).toHaveLength(4));
    expect(savedPhotos(n).slice(2)).toEqual([
      ['s4', [{ rel_path: 's1-1.jpg', color: '', position: 0, folder: FOLDER }]],
      ['s2', [{ rel_path: 's2.jpg', color: 'بژ', position: 0, folder: '' }]],
    ]);
  });

  it('shows a move cut short after its first step where the photo is: in the product it went to alone', async () => {
    const user = userEvent.setup();
    await open(native(scarves(), scanOf(), ['s1']));
    await user.selectOptions(within(screen.getAllByRole('article', { name: 'شال سبز' })[0]!).getByLabelText('انتقال s1-1.jpg'), 's2');
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    const [shop, big] = screen.getAllByRole('article', { name: 'شال سبز' });
    await waitFor(() => expect(within(big!).getAllByRole('img')).toHaveLength(2));
    expect(within(shop!).getAllByRole('img').map((i) => i.getAttribute('src'))).toEqual(['pelmora-asset://localhost/home/sara/shop/s1-0.jpg']);
  });

  it('keeps what was typed on a card when a description folds its product into another', async () => {
    const user = userEvent.setup();
    const photo = (rel: string) => ({ rel_path: rel, color: '', position: 0, folder: '' });
    let list = [
      product('a', 'مانتو', { photos: [photo('a1.jpg'), photo('a2.jpg'), photo('a3.jpg')] }),
      product('b', 'مانتو بلند', { photos: [photo('b1.jpg')] }),
      product('c', 'کیف', { photos: [photo('c1.jpg')] }),
      product('d', 'شال', { photos: [photo('d1.jpg')] }),
    ];
    const n = await open(native([]).on('catalog_products', () => list));
    const card = (name: string) => screen.getByRole('article', { name });
    const retype = async (name: string, field: string, text: string) => {
      await user.clear(within(card(name)).getByLabelText(field));
      await user.type(within(card(name)).getByLabelText(field), text);
    };
    // Typed and not saved: a name, a category and a price on the coat, a category on the bag, a
    // name on the scarf.
    await retype('مانتو', 'نام محصول', 'مانتو کتان پاییزه');
    await retype('مانتو', 'دسته', 'پوشاک');
    await user.type(within(card('مانتو')).getByLabelText('قیمت (همان‌طور که در متن بیاید)'), '۹۰۰ هزار تومان');
    await retype('کیف', 'دسته', 'کیف چرمی');
    await retype('شال', 'نام محصول', 'شال ابریشم');
    await user.click(screen.getByRole('button', { name: 'دسته‌بندی عکس‌ها به محصول' }));
    // The run folds the coat into the bag, which takes most of its photos, and leaves nothing of the
    // scarf, whose photo left the folder.
    list = [
      product('b', 'مانتو بلند', { photos: [photo('b1.jpg'), photo('a2.jpg')] }),
      product('c', 'کیف', { details: 'توصیف تازه', photos: [photo('c1.jpg'), photo('a1.jpg'), photo('a3.jpg')] }),
    ];
    act(() => n.emit('catalog-progress', { job_id: 'job-1', state: 'done', done: 4, total: 4, products: 2, error: null }));
    await waitFor(() => expect(screen.queryByRole('article', { name: 'مانتو' })).toBeNull());
    const bag = card('کیف');
    expect(within(bag).getByLabelText('نام محصول')).toHaveValue('مانتو کتان پاییزه');
    expect(within(bag).getByLabelText('قیمت (همان‌طور که در متن بیاید)')).toHaveValue('۹۰۰ هزار تومان');
    // The bag's own typing stays; the coat's category, which it changed too, is said below.
    expect(within(bag).getByLabelText('دسته')).toHaveValue('کیف چرمی');
    expect(within(bag).getByText(/^«مانتو» در دسته‌بندی تازه به این محصول پیوست؛/)).toBeInTheDocument();
    expect(within(card('مانتو بلند')).getByLabelText('نام محصول')).toHaveValue('مانتو بلند');
    expect(screen.getByText(/^آنچه روی کارت «مانتو» نوشته/)).toHaveTextContent(/: دسته «پوشاک»\. /);
    expect(screen.getByText(/^آنچه روی کارت «شال» نوشته/)).toHaveTextContent(/: نام «شال ابریشم»\. /);
    await user.click(within(bag).getByRole('button', { name: 'ذخیره' }));
    await waitFor(() => expect(n.callsOf('catalog_update')).toHaveLength(1));
    // The fields nobody typed come from the product as it was read again.
    expect(n.callsOf('catalog_update')[0]).toMatchObject({ id: 'c', product: { name: 'مانتو کتان پاییزه', category: 'کیف چرمی', details: 'توصیف تازه' } });
  });

  it('selects all but the noted products', async () => {
    const user = userEvent.setup();
    await open(native([product('a', 'الف'), product('b', 'ب', { note: 'وسیلهٔ صحنه' }), product('c', 'ج')]));
    await user.click(screen.getByLabelText(/انتخاب همه برای ساخت/));
    expect(screen.getByLabelText('انتخاب الف برای ساخت')).toBeChecked();
    expect(screen.getByLabelText('انتخاب ب برای ساخت')).not.toBeChecked();
    expect(screen.getByLabelText('انتخاب ج برای ساخت')).toBeChecked();
  });
});
