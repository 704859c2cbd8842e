import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { describe, expect, it } from 'vitest';
import { StepResultView } from '../../pages/assistant/StepResultView';
import { FakeNative } from '../../testing/fakeNative';
import type { StepResult } from '../plan';
import { LibraryResultThumb, persianDay } from './CatalogResults';

const show = (result: StepResult) =>
  render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<StepResultView result={result} />} />
        <Route path="/library" element={<p>صفحهٔ کتابخانه</p>} />
      </Routes>
    </MemoryRouter>,
  );

const scan = (described: number, over_limit: number, not_product: number, place: string, service = '') => ({
  parts: [],
  described,
  known: 0,
  over_limit,
  limit: 200,
  not_product,
  examples: [],
  with_left_out: false,
  incomplete: false,
  vision: { place, service, fallback: '' },
});

const product = (extra: Record<string, unknown>) => ({
  id: 'p1',
  name: 'مانتو کتان',
  category: '',
  colors: [],
  details: '',
  folder: '/home/sara/photos',
  photos: [],
  note: '',
  created_at: 1,
  updated_at: 2,
  price: '',
  old_price: '',
  price_note: '',
  in_stock: null,
  last_posted_at: null,
  ...extra,
});

const counts = { total: 40, raw: 25, selected: 10, rejected: 5, cutout: 0, edited: 0, templated: 0, ready: 0, no_product: 3, missing: 0 };
const libraryItem = (name: string, product: string, priority: number, shoot: string) => ({
  name,
  shoot,
  state: 'selected',
  product,
  priority,
  tags: [],
});

describe('catalogue and library results', () => {
  it.each<[string, StepResult, string[]]>([
    [
      'folders, with every count and each vision place',
      {
        kind: 'folders',
        items: [
          { name: 'تابستان', scan: scan(12, 3, 2, 'cloud', 'پلمورا') },
          { name: 'پاییز', scan: scan(4, 0, 0, 'local') },
          { name: 'زمستان', scan: scan(1500, 0, 0, 'none') },
        ],
      },
      [
        'تابستان: ۱۲ عکس برای توصیف، ۳ عکس بیش از حد یک بار، ۲ تصویر صفحه یا فایل طراحی کنار گذاشته؛ توصیف در پلمورا (با رضایت شما)',
        'پاییز: ۴ عکس برای توصیف؛ توصیف روی همین رایانه',
        'زمستان: ۱٬۵۰۰ عکس برای توصیف؛ مدلی برای توصیف عکس در دسترس نیست',
      ],
    ],
    ['no folders', { kind: 'folders', items: [] }, ['هنوز پوشهٔ عکسی به استودیو داده نشده است.']],
    [
      'a changed product with every part',
      {
        kind: 'product_changed',
        product: product({
          category: 'پوشاک',
          colors: ['کرم', 'سبز'],
          details: 'یقه گرد',
          photos: [
            { rel_path: 'a.jpg', color: 'کرم', position: 0 },
            { rel_path: 'b.jpg', color: 'سبز', position: 1 },
          ],
        }),
      },
      ['اصلاح شد: مانتو کتان (پوشاک)؛ ۲ عکس؛ رنگ‌ها: کرم، سبز؛ یقه گرد'],
    ],
    ['a changed product with its name alone', { kind: 'product_changed', product: product({}) }, ['اصلاح شد: مانتو کتان']],
    ['photos marked', { kind: 'library_marked', photos: 3 }, ['برچسب برای ۳ عکس ثبت شد. فایل‌ها دست نخورد.']],
    [
      'scenarios by what they are made for',
      {
        kind: 'scenarios',
        items: [
          { id: 's1', title_fa: 'معرفی محصول', per: 'product', available: true },
          { id: 's2', title_fa: 'کاروسل مجموعه', per: 'set', available: false },
          { id: 's3', title_fa: 'تازه', per: 'season', available: true },
        ],
      },
      ['معرفی محصول — برای هر محصول', 'کاروسل مجموعه — برای یک مجموعه (هنوز اجرا نمی‌شود)', 'تازه — season'],
    ],
    [
      'occasions today and ahead',
      {
        kind: 'occasions',
        view: {
          items: [
            { id: 'nowruz', title_fa: 'نوروز', date: '2026-03-21', days_left: 0, approx: false },
            { id: 'fitr', title_fa: 'عید فطر', date: '2026-03-21', days_left: 12, approx: true },
          ],
          stale: false,
          covered_until: 1405,
        },
      },
      ['نوروز — شنبه ۱ فروردین، امروز', 'عید فطر — شنبه ۱ فروردین، ۱۲ روز دیگر (تاریخ تقریبی)'],
    ],
    ['no occasions', { kind: 'occasions', view: { items: [], stale: false, covered_until: 0 } }, ['مناسبتی در پیش نیست.']],
  ])('%s', (_name, result, lines) => {
    show(result);
    for (const line of lines) expect(screen.getByText(line)).toBeInTheDocument();
  });

  it('a scenario list without scenarios shows nothing', () => {
    const { container } = show({ kind: 'scenarios', items: [] });
    expect(container).toBeEmptyDOMElement();
  });

  it('a day that is not a year-month-day stays as written', () => {
    expect(persianDay('soon')).toBe('soon');
  });

  it('the library read: its counts, a link to the library and each listed photo with its thumbnail', async () => {
    const native = new FakeNative()
      .on('library_items', (args) => {
        const name = (args.filter as { text: string }).text;
        return { items: [{ folder: '/home/sara/shoot', rel_path: name, kind: 'photo', state: 'selected', priority: 0, product: '' }], total: 1 };
      })
      .on('library_thumb', (args) => `/cache/${String(args.relPath)}.webp`);
    native.install();
    show({
      kind: 'library',
      read: {
        total: 2,
        counts,
        shoots: [],
        items: [libraryItem('day1/a.jpg', 'مانتو کتان', 3, 'روز اول'), libraryItem('day1/b.jpg', '', 0, '')],
      },
    });
    expect(
      screen.getByText('کتابخانه: ۴۰ عکس؛ ۲۵ خام، ۱۰ نگه‌داشته، ۵ کنار گذاشته. ۲ عکس با این فیلتر.', { exact: false }),
    ).toBeInTheDocument();
    const grid = screen.getByRole('list', { name: 'عکس‌های کتابخانه' });
    expect(grid.children).toHaveLength(2);
    expect(screen.getByText('day1/a.jpg — مانتو کتان — اولویت ۳ (روز اول)')).toBeInTheDocument();
    expect(screen.getByText('day1/b.jpg')).toBeInTheDocument();
    await waitFor(() => expect(native.callsOf('library_thumb')).toHaveLength(2));
    expect(native.callsOf('library_thumb')[0]).toEqual({ folder: '/home/sara/shoot', relPath: 'day1/a.jpg' });

    await userEvent.setup().click(screen.getByRole('button', { name: 'کتابخانهٔ کار' }));
    expect(screen.getByText('صفحهٔ کتابخانه')).toBeInTheDocument();
  });

  it('a library read without listed photos has no grid', () => {
    show({ kind: 'library', read: { total: 0, counts: { ...counts, total: 0, raw: 0, selected: 0, rejected: 0 }, shoots: [], items: [] } });
    expect(screen.getByText(/^کتابخانه: ۰ عکس؛/)).toBeInTheDocument();
    expect(screen.queryByRole('list')).not.toBeInTheDocument();
  });
});

describe('the library photo of a result', () => {
  const item = (rel_path: string, kind: string, folder = '/home/sara/shoot') => ({ folder, rel_path, kind, state: 'raw', priority: 0, product: '' });

  it.each<[string, unknown[], { folder: string; relPath: string } | null]>([
    [
      'the first photo of exactly that path',
      [item('a/b.jpg.mp4', 'photo'), item('a/b.jpg', 'video', '/v'), item('a/b.jpg', 'photo', '/first'), item('a/b.jpg', 'photo', '/second')],
      { folder: '/first', relPath: 'a/b.jpg' },
    ],
    ['no photo of that path', [item('a/b.jpg', 'video'), item('x/a/b.jpg', 'photo')], null],
  ])('%s', async (_name, items, thumb) => {
    const native = new FakeNative().on('library_items', { items, total: items.length }).on('library_thumb', '/cache/t.webp');
    native.install();
    render(<LibraryResultThumb name="a/b.jpg" />);
    await waitFor(() => expect(native.callsOf('library_items')).toEqual([{ filter: { text: 'a/b.jpg', limit: 20 } }]));
    if (thumb) await waitFor(() => expect(native.callsOf('library_thumb')).toEqual([thumb]));
    else {
      await new Promise((r) => setTimeout(r, 20));
      expect(native.callsOf('library_thumb')).toEqual([]);
    }
  });

  it('shows nothing when the listing fails', async () => {
    const native = new FakeNative().fail('library_items', 'library.unavailable').on('library_thumb', '/cache/t.webp');
    native.install();
    const { container } = render(<LibraryResultThumb name="a.jpg" />);
    await waitFor(() => expect(native.callsOf('library_items')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(container).toBeEmptyDOMElement();
    expect(native.callsOf('library_thumb')).toEqual([]);
  });

  it('drops the answer for a name it no longer shows', async () => {
    const native = new FakeNative().hold('library_items').on('library_thumb', '/cache/t.webp');
    native.install();
    const { rerender } = render(<LibraryResultThumb name="old.jpg" />);
    await waitFor(() => expect(native.pendingCalls('library_items')).toHaveLength(1));
    rerender(<LibraryResultThumb name="new.jpg" />);
    await waitFor(() => expect(native.pendingCalls('library_items')).toHaveLength(2));
    native.resolveNext('library_items', { items: [item('old.jpg', 'photo', '/old')], total: 1 });
    await new Promise((r) => setTimeout(r, 20));
    expect(native.callsOf('library_thumb')).toEqual([]);
    native.resolveNext('library_items', { items: [item('new.jpg', 'photo', '/new')], total: 1 });
    await waitFor(() => expect(native.callsOf('library_thumb')).toEqual([{ folder: '/new', relPath: 'new.jpg' }]));
  });
});
