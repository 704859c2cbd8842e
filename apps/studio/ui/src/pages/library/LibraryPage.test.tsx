import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { typeInto } from '../../testing/typing';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { addMessage, keyPatch, tileName, type AddResult } from './LibraryPage';
import { expectNameLeftToRight, folder, item } from './testItems';

const b1 = brand('b1', 'کافه');

const overview = {
  shoots: [{ id: 's1', title: 'بهار', kind: 'shoot', day: '2024-05-02', note: '', total: 3, missing: 1, folder, sub: '' }],
  counts: { total: 3, raw: 2, selected: 1, rejected: 0, cutout: 0, edited: 0, templated: 0, ready: 0, no_product: 3, missing: 1 },
  products: ['کیف'],
  campaigns: [{ id: 'c1', title: 'نوروز' }],
  tags: [],
};

function native(items = [item('a.jpg'), item('b.jpg', { state: 'selected', priority: 2 }), item('c.pdf', { kind: 'document' })], total = items.length) {
  return signedInNative([b1], b1)
    .onUntyped('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [folder] })
    .onUntyped('library_overview', overview)
    .onUntyped('library_items', { items, total })
    .onUntyped('library_triage', (args) => (args.keys as unknown[]).length)
    .onUntyped('library_tag', 1)
    .onUntyped('library_thumb', '/thumb.jpg');
}

describe('work library page', () => {
  it('lists the tiles and filters by the state chips from the first item again', async () => {
    const n = native();
    renderApp(n, '/library');
    expect(await screen.findByRole('button', { name: 'b.jpg؛ نگه‌داشته؛ اولویت ۲' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'سند c.pdf؛ خام' })).toHaveTextContent('PDF');
    // File names and folders read left to right inside the right-to-left page.
    expectNameLeftToRight(screen.getByRole('button', { name: 'سند c.pdf؛ خام' }), /PDF c\.pdf/, 'c.pdf');
    expect(screen.getByLabelText('پوشهٔ عکس‌ها').querySelector('option')?.textContent).toBe(`\u2066${folder}\u2069`);
    expect(n.callsOf('library_items')[0]).toEqual({ filter: { order: 'priority', limit: 120, offset: 0 } });

    await userEvent.click(screen.getByRole('button', { name: 'a.jpg؛ خام' }));
    expect(screen.getByText('۱ عکس انتخاب شده از ۳')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'نگه‌داشته (۱)' }));
    // The chip reads the list again and renders every tile anew: generous bounds for a busy machine.
    await waitFor(() => expect(n.callsOf('library_items').at(-1)).toEqual({ filter: { order: 'priority', states: ['selected'], limit: 120, offset: 0 } }), { timeout: 15_000 });
    await waitFor(() => expect(screen.getByText('۰ عکس انتخاب شده از ۳')).toBeInTheDocument(), { timeout: 15_000 });
  });

  it('marks the focused tile with K when nothing is selected, and the selection otherwise', async () => {
    const n = native();
    renderApp(n, '/library');
    const a = await screen.findByRole('button', { name: 'a.jpg؛ خام' });
    fireEvent.keyDown(a, { key: 'K' });
    await waitFor(() => expect(n.callsOf('library_triage')).toHaveLength(1));
    expect(n.callsOf('library_triage')[0]).toEqual({ keys: [{ folder, rel_path: 'a.jpg' }], patch: { state: 'selected' } });

    await userEvent.click(screen.getByRole('button', { name: 'a.jpg؛ خام' }));
    await userEvent.click(screen.getByRole('button', { name: 'b.jpg؛ نگه‌داشته؛ اولویت ۲' }));
    fireEvent.keyDown(screen.getByRole('button', { name: 'a.jpg؛ خام' }), { key: 'x' });
    await waitFor(() => expect(n.callsOf('library_triage')).toHaveLength(2));
    expect(n.callsOf('library_triage')[1]).toEqual({
      keys: [{ folder, rel_path: 'a.jpg' }, { folder, rel_path: 'b.jpg' }],
      patch: { state: 'rejected' },
    });
  });

  it('keeps and tags the selection with a message', async () => {
    const n = native();
    renderApp(n, '/library');
    await userEvent.click(await screen.findByRole('button', { name: 'a.jpg؛ خام' }));
    await userEvent.click(screen.getByRole('button', { name: 'نگه دار' }));
    expect(await screen.findByText('نگه داشته شد (۱ عکس)')).toBeInTheDocument();
    typeInto(screen.getByLabelText('برچسب برای عکس‌های انتخاب‌شده'), 'سفید');
    await userEvent.click(screen.getByRole('button', { name: 'افزودن برچسب' }));
    await waitFor(() => expect(n.callsOf('library_tag')[0]).toEqual({ keys: [{ folder, rel_path: 'a.jpg' }], tag: 'سفید', on: true }));
  });

  it('sets priority, campaign, shoot and product of the selection, each choice back to "انتخاب کنید"', async () => {
    const n = native();
    renderApp(n, '/library');
    const priority = await screen.findByLabelText('اولویت عکس‌های انتخاب‌شده');
    expect(priority).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: 'a.jpg؛ خام' }));
    const keys = [{ folder, rel_path: 'a.jpg' }];
    const steps: [string, string, Record<string, unknown>, string][] = [
      ['اولویت عکس‌های انتخاب‌شده', '★★', { priority: 2 }, 'اولویت ثبت شد (۱ عکس)'],
      ['اولویت عکس‌های انتخاب‌شده', 'بدون اولویت', { priority: 0 }, 'اولویت ثبت شد (۱ عکس)'],
      ['کمپین عکس‌های انتخاب‌شده', 'نوروز', { campaign: 'c1' }, 'کمپین ثبت شد (۱ عکس)'],
      ['کمپین عکس‌های انتخاب‌شده', 'بدون کمپین', { campaign: '' }, 'کمپین ثبت شد (۱ عکس)'],
      ['انتقال به کار', 'بهار', { shoot: 's1' }, 'منتقل شد (۱ عکس)'],
      ['انتقال به کار', 'بدون کار', { shoot: '' }, 'منتقل شد (۱ عکس)'],
    ];
    for (const [label, option, patch, said] of steps) {
      const select = screen.getByLabelText(label) as HTMLSelectElement;
      await userEvent.selectOptions(select, within(select).getByRole('option', { name: option }));
      await waitFor(() => expect(n.callsOf('library_triage').at(-1)).toEqual({ keys, patch }));
      expect(await screen.findByText(said)).toBeInTheDocument();
      expect(select.value).toBe('');
    }
    const calls = n.callsOf('library_triage').length;
    typeInto(screen.getByLabelText('محصول عکس‌های انتخاب‌شده'), ' کیف ');
    await userEvent.click(screen.getByRole('button', { name: 'ثبت محصول' }));
    expect(await screen.findByText('محصول ثبت شد (۱ عکس)')).toBeInTheDocument();
    await userEvent.clear(screen.getByLabelText('محصول عکس‌های انتخاب‌شده'));
    await userEvent.click(screen.getByRole('button', { name: 'ثبت محصول' }));
    expect(await screen.findByText('محصول برداشته شد (۱ عکس)')).toBeInTheDocument();
    expect(n.callsOf('library_triage').slice(calls)).toEqual([
      { keys, patch: { product: 'کیف' } },
      { keys, patch: { product: '' } },
    ]);
  });

  it('adds a folder as a new shoot and switches to it', async () => {
    const n = native().onUntyped('library_add', {
      shoot_id: 's2',
      reconciled: { added: 4, changed: 0, back: 0, missing: 0 },
      left_out: 1,
      truncated: false,
      unsupported_video: 0,
    });
    renderApp(n, '/library');
    await screen.findByRole('button', { name: 'a.jpg؛ خام' });
    typeInto(screen.getByLabelText('فقط این زیرپوشه (اختیاری)'), ' day1 ');
    await userEvent.click(screen.getByRole('button', { name: 'افزودن به کتابخانه' }));
    expect(n.callsOf('library_add')[0]).toEqual({ request: { folder, sub: 'day1', shoot_id: null, title: null, kind: null } });
    expect(await screen.findByText('۴ عکس تازه آمد؛ ۱ تصویر شبیه اسکرین‌شات یا بخشی از طرح بود و کنار ماند.')).toBeInTheDocument();
    await waitFor(() => expect(n.callsOf('library_items').at(-1)).toMatchObject({ filter: { shoot: 's2' } }));
  });

  it('turns the choices into filter keys: "without" is the empty text, "all" and "any" remove the key', async () => {
    const n = native();
    renderApp(n, '/library');
    await screen.findByRole('button', { name: 'a.jpg؛ خام' });
    const last = () => (n.callsOf('library_items').at(-1) as { filter: Record<string, unknown> }).filter;
    const steps: [string, string, Record<string, unknown>][] = [
      ['محصول', 'بدون محصول', { product: '' }],
      ['محصول', 'همه', {}],
      ['اولویت دست‌کم', '★★', { min_priority: 2 }],
      ['اولویت دست‌کم', 'هر اولویت', {}],
      ['عکس یا سند', 'فقط سند', { kind: 'document' }],
      ['عکس یا سند', 'عکس و سند', {}],
      ['ترتیب', 'نام فایل', { order: 'name' }],
    ];
    for (const [label, option, keys] of steps) {
      const select = screen.getByLabelText(label);
      await userEvent.selectOptions(select, within(select).getByRole('option', { name: option }));
      await waitFor(() => expect(last()).toEqual({ order: 'priority', limit: 120, offset: 0, ...keys }));
    }
  });

  it('edits and deletes the chosen shoot, then lists every shoot', async () => {
    const n = native().onUntyped('library_shoot_save', 's1').onUntyped('library_shoot_delete', null);
    renderApp(n, '/library');
    // The day is a Solar Hijri date in Persian digits, on the chip and on the shoot's row.
    const chip = await screen.findByRole('button', { name: 'بهار (۳) · ۱۳ اردیبهشت ۱۴۰۳' });
    await userEvent.click(chip);
    expect(screen.getByText('۱ عکس دیگر در پوشه نیست.')).toBeInTheDocument();
    const shootRow = screen.getByText('۱ عکس دیگر در پوشه نیست.').parentElement!;
    for (const holder of [chip, shootRow]) {
      expect(holder.textContent).toContain('۱۳ اردیبهشت ۱۴۰۳');
      expect(holder.textContent).not.toMatch(/[0-9]/);
    }
    await userEvent.click(screen.getByRole('button', { name: 'ویرایش کار' }));
    typeInto(screen.getByLabelText('یادداشت'), 'باغ');
    await userEvent.click(screen.getByRole('button', { name: 'ذخیرهٔ کار' }));
    await waitFor(() =>
      expect(n.callsOf('library_shoot_save')[0]).toEqual({ shoot: { id: 's1', title: 'بهار', kind: 'shoot', day: '2024-05-02', note: 'باغ' } }),
    );
    await userEvent.click(screen.getByRole('button', { name: 'ویرایش کار' }));
    await userEvent.click(screen.getByRole('button', { name: 'حذف کار (عکس‌ها می‌مانند)' }));
    await waitFor(() => expect(n.callsOf('library_shoot_delete')).toEqual([{ id: 's1' }]));
    await waitFor(() => expect(n.callsOf('library_items').at(-1)).toEqual({ filter: { order: 'priority', limit: 120, offset: 0 } }));
  });

  it('opens the big view with Enter, saves a derived picture where the person chose, and keeps the photo', async () => {
    const n = native()
      .onUntyped('library_derived', [{ id: 'd1', kind: 'cutout', path: '/ws/projects/x/a.png', made_at: 1 }])
      .onUntyped('plugin:dialog|save', '/home/sara/out/a-cutout.png')
      .onUntyped('library_derived_save', null);
    renderApp(n, '/library');
    fireEvent.keyDown(await screen.findByRole('button', { name: 'a.jpg؛ خام' }), { key: 'Enter' });
    const dialog = await screen.findByRole('dialog', { name: 'a.jpg' });
    expect(within(dialog).getByRole('button', { name: 'نگه دار' })).toHaveFocus();
    await userEvent.click(await within(dialog).findByRole('button', { name: 'ذخیره روی رایانه' }));
    expect(await screen.findByText('تصویر روی رایانه ذخیره شد.')).toBeInTheDocument();
    expect((n.callsOf('plugin:dialog|save')[0] as { options: { defaultPath: string } }).options.defaultPath).toBe('a-cutout.png');
    expect(n.callsOf('library_derived_save')[0]).toEqual({ folder, relPath: 'a.jpg', id: 'd1', dest: '/home/sara/out/a-cutout.png' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'نگه دار' }));
    await waitFor(() => expect(n.callsOf('library_triage')[0]).toEqual({ keys: [{ folder, rel_path: 'a.jpg' }], patch: { state: 'selected' } }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('fetches the next page with the more button', async () => {
    const n = native().onUntyped('library_items', (args) => {
      const offset = (args.filter as { offset: number }).offset;
      return { items: [item(`p${offset}.jpg`)], total: 250 };
    });
    renderApp(n, '/library');
    await userEvent.click(await screen.findByRole('button', { name: 'نمایش بیشتر (۲۴۹ عکس دیگر)' }));
    await waitFor(() => expect(n.callsOf('library_items').at(-1)).toEqual({ filter: { order: 'priority', limit: 120, offset: 1 } }));
  });

  it('words the add result, the keys and the tile names', () => {
    const r = (over: Partial<AddResult>): AddResult => ({
      shoot_id: 's',
      reconciled: { added: 0, changed: 0, back: 0, missing: 0 },
      left_out: 0,
      truncated: false,
      unsupported_video: 0,
      ...over,
    });
    const cases: [AddResult, string][] = [
      [r({}), '۰ عکس تازه آمد.'],
      [r({ reconciled: { added: 1, changed: 2, back: 3, missing: 4 } }), '۱ عکس تازه آمد، ۲ تغییر کرد، ۳ برگشت، ۴ دیگر در پوشه نیست.'],
      [r({ truncated: true }), '۰ عکس تازه آمد. بیش از حد مجاز عکس بود؛ بخشی از پوشه را جدا اضافه کنید.'],
      [r({ unsupported_video: 2 }), '۰ عکس تازه آمد. ۲ ویدیو هم در پوشه بود؛ کتابخانه فقط عکس و سند نگه می‌دارد و ویدیو‌ها دست‌نخورده می‌مانند.'],
    ];
    for (const [result, text] of cases) expect(addMessage(result)).toBe(text);
    expect([keyPatch('K'), keyPatch('x'), keyPatch('u'), keyPatch('3'), keyPatch('4'), keyPatch('Enter')]).toEqual([
      { state: 'selected' },
      { state: 'rejected' },
      { state: 'raw' },
      { priority: 3 },
      null,
      null,
    ]);
    expect(tileName(item('a/b.jpg', { state: 'rejected', priority: 1, product: 'کیف' }))).toBe('a/b.jpg؛ کنار گذاشته؛ اولویت ۱؛ کیف');
  });
});
