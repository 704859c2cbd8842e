import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { errorText } from '../../core/errors';
import { SERVER_STATUS_MS } from '../../frame/PageFrame';
import { err } from '../../testing/fakeNative';
import { bookView, emptyBook } from '../../testing/brandBook';
import type { FakeNative } from '../../testing/fakeNative';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { typeInto } from '../../testing/typing';
import { brandFacts } from '../../testing/welcome';
import type { BrandMemoryEntry, RuleProposal } from '../../core/commands.gen';
import { bookProblems, bookText, editBook, gapOf, newEntryId, type BookView, type BrandBook } from './book';
import { appliedText, siteReadReason } from './BrandContactEditor';
import { clampWhole, occasionTicked, splitTags, toggleDay, toggleOccasion } from './formTabs';
import { bookSummary, syncLine } from './BrandBookPage';

/** A learned memory item of the brand, shown and used once. */
const memoryEntry = (id: string, kind: string, text: string, extra: Partial<BrandMemoryEntry> = {}): BrandMemoryEntry => ({
  id,
  kind,
  tag: '',
  text,
  detail: '',
  weight: 1,
  uses: 1,
  hidden: false,
  origin: 'learned',
  created_at: 1760000000,
  last_used_at: 1760000000,
  ...extra,
});

const b1 = brand('b1', 'کافه');

function bookWith(change: (b: BrandBook) => void): BrandBook {
  const b = emptyBook();
  change(b);
  return b;
}

function native(view: BookView = bookView()): FakeNative {
  let current = view;
  return signedInNative([b1], b1)
    .on('brand_book_get', () => current)
    .on('brand_rule_proposals', [])
    .on('brand_book_save', (args) => {
      current = bookView(args.book as BrandBook, { revision: current.revision + 1 });
      return current;
    })
    .on('brand_book_versions', [
      { revision: 3, created_at: 1760000000 },
      { revision: 2, created_at: 1759000000 },
    ])
    .on('brand_memory_list', { items: [], counts: {} })
    .on('brand_memory_hide', null)
    .on('brand_book_import', { book: emptyBook(), changes: [], profile_read: true });
}

const open = async (n: FakeNative) => {
  renderApp(n, '/brand-book');
  await screen.findByRole('tab', { name: 'صدا و متن' });
  return n;
};
const persona = () => screen.getByLabelText('برند چه کسی است؟ (یکی دو جمله)');
const tab = (name: string | RegExp) => screen.getByRole('tab', { name });

describe('brand book rules', () => {
  it('the edit step changes a copy and leaves the working copy alone', () => {
    const working = emptyBook();
    const next = editBook(working, (b) => void (b.voice.persona = 'تازه'));
    expect(working.voice.persona).toBe('');
    expect(next!.voice.persona).toBe('تازه');
    expect(editBook(null, () => {})).toBeNull();
    expect(bookText(editBook(next, (b) => void (b.voice.persona = ''))!)).toBe(bookText(working));
  });

  it('entry ids, unknown gaps, the summary and the sync line', () => {
    expect(newEntryId('c')).toMatch(/^c[0-9a-z]{8}$/);
    expect(gapOf('nothing')).toEqual({ tab: 'voice', label: 'nothing' });
    expect(bookSummary(null, 0)).toContain('دفتر برند: در حال خواندن؛ ۰ قاعدهٔ');
    expect(bookSummary(bookView(emptyBook(), { gaps: ['palette', 'cta'] }), 2)).toContain('جای خالی: رنگ‌های برند، عبارت‌های دعوت به اقدام؛ ۲ قاعدهٔ');
    expect(syncLine(bookView(emptyBook(), { dirty: true }))).toBe('هنوز همگام نشده است. تغییر ذخیره‌شدهٔ این رایانه هنوز فرستاده نشده است.');
    expect(syncLine(bookView(emptyBook(), { dirty: true, sync: { at: null, unavailable: true, pulled: false, pushed: false, error: null } }))).toContain('پلمورا هنوز دفتر برند را نمی‌پذیرد');
    expect(syncLine(bookView(emptyBook(), { sync: { at: 1760000000, unavailable: false, pulled: true, pushed: true, error: null } }))).toMatch(/^آخرین همگام‌سازی با پلمورا: .+\.$/);
    // A run that failed is named as the attempt it was, never as the last sync.
    const failed = syncLine(bookView(emptyBook(), { sync: { at: 1760000000, unavailable: false, pulled: false, pushed: false, error: 'server.unreachable' } }));
    expect(failed).toMatch(/^آخرین تلاش برای همگام‌سازی با پلمورا \(.+\) به نتیجه نرسید\.$/);
    expect(failed).not.toContain('آخرین همگام‌سازی با پلمورا:');
  });

  it('finds the fields the book cannot be saved with, in the order of the tabs', () => {
    const book = bookWith((b) => {
      b.rules.push({ id: 'r1', scope: 'all', text: '  ', origin: 'user', enabled: true });
      b.commerce.contact.phones = ['09123456789', '0912 345', ''];
      b.commerce.contact.emails = ['a@b.ir', 'no-at'];
      b.commerce.contact.website = 'cafe.ir';
      b.voice.sample_captions.push({ text: '', network: '', format: '' });
    });
    expect(bookProblems(book)).toEqual([
      { tab: 'voice', id: 'sample-0' },
      { tab: 'commerce', id: 'phone-1' },
      { tab: 'commerce', id: 'phone-2' },
      { tab: 'commerce', id: 'email-1' },
      { tab: 'commerce', id: 'contact-website' },
      { tab: 'rules', id: 'rule-0' },
    ]);
    expect(bookProblems(emptyBook())).toEqual([]);
    expect(bookProblems(bookWith((b) => void (b.commerce.contact.website = 'https://cafe.ir')))).toEqual([]);
  });

  // A catalogue occasion's box: off when listed as disabled, else on when enabled or shown by default.
  it.each([
    [true, [], [], true],
    [false, [], [], false],
    [false, ['yalda'], [], true],
    [true, [], ['yalda'], false],
    [false, ['yalda'], ['yalda'], false],
    [true, ['yalda'], ['yalda'], false],
    [true, ['nowruz'], ['nowruz'], true],
  ])('shown %s, enabled %j, disabled %j: ticked %s', (shown, enabled, disabled, ticked) => {
    expect(occasionTicked({ id: 'yalda', shown }, enabled, disabled)).toBe(ticked);
  });

  it.each([
    [{ enabled: [], disabled: [] }, true, { enabled: ['yalda'], disabled: [] }],
    [{ enabled: [], disabled: ['yalda'] }, true, { enabled: ['yalda'], disabled: [] }],
    [{ enabled: ['yalda', 'nowruz'], disabled: ['yalda'] }, true, { enabled: ['nowruz', 'yalda'], disabled: [] }],
    [{ enabled: [], disabled: [] }, false, { enabled: [], disabled: ['yalda'] }],
    [{ enabled: ['yalda'], disabled: ['nowruz'] }, false, { enabled: [], disabled: ['nowruz', 'yalda'] }],
    [{ enabled: [], disabled: ['yalda'] }, false, { enabled: [], disabled: ['yalda'] }],
  ])('lists %j, ticked %s: %j', (lists, on, after) => {
    expect(toggleOccasion(lists, 'yalda', on)).toEqual(after);
    // Once toggled, the box shows what was chosen, whatever the default.
    for (const shown of [true, false]) expect(occasionTicked({ id: 'yalda', shown }, after.enabled, after.disabled)).toBe(on);
  });

  it('form limits and list rules', () => {
    expect(splitTags('  #قهوه    #صبح  ')).toEqual(['#قهوه', '#صبح']);
    expect(toggleDay(toggleDay([], 6, true), 0, true)).toEqual([0, 6]);
    expect(toggleDay([0, 6], 6, false)).toEqual([0]);
    expect([clampWhole('25', 0, 20), clampWhole('-3', 0, 40), clampWhole('', 0, 20), clampWhole('7.9', 0, 20)]).toEqual([20, 0, 0, 7]);
    const shownByDefault = { id: 'nowruz', shown: true };
    const off = toggleOccasion({ enabled: [], disabled: [] }, 'nowruz', false);
    expect(off).toEqual({ enabled: [], disabled: ['nowruz'] });
    expect(occasionTicked(shownByDefault, off.enabled, off.disabled)).toBe(false);
    const on = toggleOccasion(toggleOccasion(off, 'nowruz', true), 'nowruz', true);
    expect(on).toEqual({ enabled: ['nowruz'], disabled: [] });
    expect(siteReadReason(true, 'https://x.ir')).toBe('اول تغییرهای ذخیره‌نشدهٔ دفتر را ذخیره کنید.'.replace('تغییرهای', 'تغییر\u200cهای'));
    expect(siteReadReason(false, ' ab ')).toBe('نشانی سایت را بنویسید.');
    expect(siteReadReason(false, 'abc')).toBe('');
    expect(appliedText(['logo', 'colors'])).toBe('آنچه تیک زدید ذخیره شد. لوگو هم برای برند گذاشته شد. رنگ‌ها هم در «هویت برند» نشست.');
  });
});

describe('brand book page', () => {
  it('keeps unsaved edits over "brand-book-changed"; without edits shows the new book', async () => {
    const user = userEvent.setup();
    let served = bookView(bookWith((b) => void (b.voice.persona = 'یک')));
    const n = await open(native().on('brand_book_get', () => served));
    await waitFor(() => expect(persona()).toHaveValue('یک'));
    served = bookView(bookWith((b) => void (b.voice.persona = 'دو')), { revision: 4 });
    act(() => n.emit('brand-book-changed'));
    await waitFor(() => expect(persona()).toHaveValue('دو'));
    typeInto(persona(), ' و سه');
    served = bookView(bookWith((b) => void (b.voice.persona = 'چهار')), { revision: 5 });
    act(() => n.emit('brand-book-changed'));
    await waitFor(() => expect(n.callsOf('brand_book_get').length).toBeGreaterThanOrEqual(4));
    expect(persona()).toHaveValue('دو و سه');
    await user.click(screen.getByRole('button', { name: 'ذخیره' }));
    await screen.findByText('دفتر برند ذخیره شد؛ از همین حالا نوشتن و تصویرسازی از آن پیروی می‌کند.'.replace('تصویرسازی', 'تصویر\u200cسازی'));
    expect(n.callsOf('brand_book_save').at(-1)).toMatchObject({ expectedRevision: 5 });
  });

  it('once the top bar is back online, a sync that failed in the outage runs again and its alert goes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const down = { at: 1760000000, unavailable: false, pulled: false, pushed: false, error: 'server.unreachable' };
      const synced = { at: 1760000300, unavailable: false, pulled: true, pushed: false, error: null };
      let view = bookView(emptyBook(), { sync: down });
      const n = native()
        .on('brand_book_get', () => view)
        .on('server_status', { state: 'offline' })
        .on('brand_book_sync_now', () => {
          view = bookView(emptyBook(), { sync: synced });
          return synced;
        });
      await open(n);
      expect(await screen.findByRole('alert')).toHaveTextContent(errorText(err('server.unreachable')));
      expect(screen.getByText(/^آخرین تلاش برای همگام‌سازی با پلمورا/)).toBeInTheDocument();
      expect(n.callsOf('brand_book_sync_now')).toHaveLength(0);

      n.on('server_status', { state: 'online' });
      await act(() => vi.advanceTimersByTimeAsync(SERVER_STATUS_MS));
      await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
      expect(n.callsOf('brand_book_sync_now')).toHaveLength(1);
      expect(screen.getByText(/^آخرین همگام‌سازی با پلمورا: .+\.$/)).toBeInTheDocument();
      // Once per return: the next check, still online, runs nothing more.
      await act(() => vi.advanceTimersByTimeAsync(SERVER_STATUS_MS));
      expect(n.callsOf('brand_book_sync_now')).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('save is enabled only while the copy differs, and a refused save keeps the edits', async () => {
    const user = userEvent.setup();
    const n = await open(native());
    const save = screen.getByRole('button', { name: 'ذخیره' });
    expect(save).toBeDisabled();
    typeInto(persona(), 'ب');
    expect(save).toBeEnabled();
    expect(screen.getByText('تغییر ذخیره‌نشده دارید.')).toBeInTheDocument();
    await user.clear(persona());
    expect(save).toBeDisabled();
    typeInto(persona(), 'کافه');
    n.fail('brand_book_save', 'brand_book.conflict');
    await user.click(save);
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    expect(persona()).toHaveValue('کافه');
    await user.click(screen.getByRole('button', { name: 'برگرداندن تغییر\u200cها' }));
    expect(persona()).toHaveValue('');
  });

  it('a save refused for a field below the fold opens its tab and takes the keyboard there', async () => {
    const user = userEvent.setup();
    const n = await open(native());
    await user.click(tab('فروش و قیمت'));
    // A phone entry added and left empty: the book cannot be kept so.
    await user.click(within(screen.getByRole('group', { name: 'شمارهٔ تلفن' })).getByRole('button', { name: 'افزودن' }));
    await user.click(tab('صدا و متن'));
    n.fail('brand_book_save', 'brand_book.invalid');
    const save = screen.getByRole('button', { name: 'ذخیره' });
    await user.click(save);
    const alert = await screen.findByRole('alert');
    expect(alert.parentElement).toContainElement(save);
    expect(tab('فروش و قیمت')).toHaveAttribute('aria-selected', 'true');
    const phone = screen.getByLabelText('شمارهٔ تلفن ۱');
    expect(phone).toHaveAttribute('aria-invalid', 'true');
    await waitFor(() => expect(phone).toHaveFocus());
    // The mark follows the field as it is mended.
    await user.type(phone, '02188776655');
    expect(phone).not.toHaveAttribute('aria-invalid');
  });

  it('accepting a proposal replaces unsaved edits with the returned book', async () => {
    const user = userEvent.setup();
    const proposal: RuleProposal = { id: 'p1', scope: 'caption', text: 'کوتاه بنویس', from: 'agent', key: 'caption:short', created_at: 1760000000 };
    const decided = bookView(bookWith((b) => b.rules.push({ id: 'r1', scope: 'caption', text: 'کوتاه‌تر بنویس', origin: 'learned', enabled: true })), { revision: 4 });
    const n = await open(native().on('brand_rule_proposals', [proposal]).on('brand_rule_decide', decided));
    typeInto(persona(), 'ویرایش ذخیره‌نشده');
    await user.click(tab('قاعده‌ها (۱ پیشنهاد)'));
    const card = screen.getByRole('region', { name: 'قاعده‌های پیشنهادی در انتظار تصمیم شما' });
    const text = within(card).getByLabelText('متن قاعده');
    await user.clear(text);
    typeInto(text, '  کوتاه‌تر بنویس ');
    n.on('brand_rule_proposals', []);
    await user.click(within(card).getByRole('button', { name: 'پذیرفتن' }));
    await screen.findByText('پیشنهادِ پذیرفته‌شده');
    expect(n.callsOf('brand_rule_decide')).toEqual([{ id: 'p1', accept: true, text: 'کوتاه‌تر بنویس' }]);
    expect(screen.queryByRole('region', { name: 'قاعده‌های پیشنهادی در انتظار تصمیم شما' })).toBeNull();
    await user.click(tab('صدا و متن'));
    expect(persona()).toHaveValue('');
    expect(screen.getByRole('button', { name: 'ذخیره' })).toBeDisabled();
  });

  it('gap links open their tabs', async () => {
    const user = userEvent.setup();
    await open(native(bookView(emptyBook(), { gaps: ['palette', 'schedule', 'contact', 'unknown_gap'] })));
    expect(screen.getByText(/۴ جای خالی که روی نوشتن و تصویر بیشترین اثر را دارد:/)).toBeInTheDocument();
    for (const [link, tabName] of [
      ['رنگ‌های برند', 'تصویر'],
      ['ساعت انتشار', 'مخاطب و زمان‌بندی'],
      ['راه‌های تماس', 'فروش و قیمت'],
      ['unknown_gap', 'صدا و متن'],
    ] as const) {
      await user.click(screen.getByRole('button', { name: link }));
      expect(tab(tabName)).toHaveAttribute('aria-selected', 'true');
      expect(screen.getByRole('tabpanel')).toHaveAttribute('aria-labelledby', tab(tabName).id);
    }
  });

  it('learned memory: the kind filter, counts and hiding', async () => {
    const user = userEvent.setup();
    const item = memoryEntry('m1', 'approved_caption', 'صبح بخیر با قهوه', { detail: 'اینستاگرام', weight: 3 });
    const n = await open(native().on('brand_memory_list', { items: [item], counts: { approved_caption: 1, decision: 0 } }));
    await user.click(tab('آموخته‌ها'));
    const list = await screen.findByRole('list', { name: 'حافظهٔ برند' });
    expect(within(list).getByText('۳ بار')).toBeInTheDocument();
    const filter = screen.getByLabelText('نوع حافظه');
    expect(within(filter).getByRole('option', { name: 'کپشن پذیرفته‌شده (۱)' })).toBeInTheDocument();
    expect(within(filter).getByRole('option', { name: 'تصمیم پیشین' })).toBeInTheDocument();
    await user.selectOptions(filter, 'decision');
    await user.click(screen.getByLabelText('نمایش موارد کنار گذاشته‌شده'));
    await waitFor(() => expect(n.callsOf('brand_memory_list').at(-1)).toEqual({ kind: 'decision', hidden: true }));
    expect(n.callsOf('brand_memory_list')[0]).toEqual({ kind: null, hidden: false });
    const before = n.callsOf('brand_memory_list').length;
    await user.click(within(list).getByRole('button', { name: 'کنار گذاشتن' }));
    expect(n.callsOf('brand_memory_hide')).toEqual([{ id: 'm1', hidden: true }]);
    await waitFor(() => expect(n.callsOf('brand_memory_list').length).toBe(before + 1));
  });

  it('marks only the current version and restores another', async () => {
    const user = userEvent.setup();
    const n = await open(native().on('brand_book_restore', bookView(emptyBook(), { revision: 4 })));
    await user.click(tab('نسخه‌ها'));
    const current = await screen.findByText(/نسخهٔ ۳ — .+ \(فعلی\)/);
    expect(within(current).queryByRole('button')).toBeNull();
    const older = screen.getByText(/نسخهٔ ۲ — /);
    expect(older.textContent).not.toContain('(فعلی)');
    await user.click(within(older).getByRole('button', { name: 'برگرداندن به این نسخه' }));
    expect(n.callsOf('brand_book_restore')).toEqual([{ revision: 2 }]);
    await waitFor(() => expect(n.callsOf('brand_book_versions')).toHaveLength(2));
  });

  it('a viewer sees disabled forms, no import and no save, yet may hide learned items', async () => {
    const user = userEvent.setup();
    const item = memoryEntry('m1', 'decision', 'بدون تخفیف', { hidden: true });
    await open(native(bookView(emptyBook(), { can_edit: false })).on('brand_memory_list', { items: [item], counts: {} }));
    expect(screen.getByText('شما فقط می‌توانید دفتر برند را ببینید؛ ویرایش با مالک و ویرایشگر برند است.')).toBeInTheDocument();
    expect(persona()).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'ذخیره' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'خواندن و پیش‌نمایش' })).toBeNull();
    await user.click(tab('آموخته‌ها'));
    expect(await screen.findByRole('button', { name: 'برگرداندن' })).toBeEnabled();
  });

  it('imports into the form without saving', async () => {
    const user = userEvent.setup();
    const filled = bookWith((b) => void (b.voice.persona = 'از پروفایل'));
    const n = await open(
      native().on('brand_book_import', { book: filled, changes: [{ section: 'voice', field: 'persona', value: 'از پروفایل', origin: 'profile' }], profile_read: false }),
    );
    await user.click(screen.getByRole('button', { name: 'خواندن و پیش‌نمایش' }));
    expect(await screen.findByText('پروفایل پلمورا خوانده نشد (بدون اتصال)؛ فقط داده‌های خود استودیو آمد.')).toBeInTheDocument();
    expect(screen.getByText('(از پروفایل پلمورا)', { exact: false })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'آوردن در فرم' }));
    expect(persona()).toHaveValue('از پروفایل');
    expect(n.callsOf('brand_book_save')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'ذخیره' })).toBeEnabled();
  });

  it('a failed first load offers a retry', async () => {
    const user = userEvent.setup();
    const n = native().fail('brand_book_get', 'workspace.db');
    renderApp(n, '/brand-book');
    await screen.findByRole('alert');
    n.on('brand_book_get', bookView());
    await user.click(screen.getByRole('button', { name: 'دوباره بخوان' }));
    await screen.findByRole('tab', { name: 'صدا و متن' });
  });
});

describe('brand book forms', () => {

  /**
   * Presses "افزودن…" inside a fieldset until it is gone and answers how many entries that made.
   * The button is looked up by its role again only once it left the page: a look-up by role reads
   * the whole growing form, and one per press made the long lists take a minute on a busy machine.
   */
  async function fillToLimit(legend: string, add = 'افزودن') {
    const find = () => within(screen.getByRole('group', { name: legend })).queryByRole('button', { name: add });
    let n = 0;
    for (let button = find(); button && n <= 100; button = button.isConnected ? button : find()) {
      fireEvent.click(button);
      n++;
    }
    return n;
  }

  it.each([
    ['voice', 'صدا و متن', 'کپشن‌های نمونه (استودیو نمونه‌های پسندیده را به مدل نشان می‌دهد)', 'افزودن', 30],
    ['visual', 'تصویر', 'رنگ‌های برند', 'افزودن رنگ', 12],
    ['plan', 'مخاطب و زمان‌بندی', 'ساعت پست‌ها', 'افزودن', 6],
    ['plan', 'مخاطب و زمان‌بندی', 'ساعت استوری‌ها', 'افزودن', 8],
    ['commerce', 'فروش و قیمت', 'شمارهٔ تلفن', 'افزودن', 6],
    ['commerce', 'فروش و قیمت', 'شبکه‌های اجتماعی برند', 'افزودن شبکه', 16],
    ['voice', 'صدا و متن', 'همیشه', 'افزودن', 60],
  ])('%s: «%s» › %s stops at its limit', async (_id, tabName, legend, add, limit) => {
    const user = userEvent.setup();
    await open(native());
    await user.click(tab(tabName));
    expect(await fillToLimit(legend, add)).toBe(limit);
    const box = screen.getByRole('group', { name: legend });
    fireEvent.click(within(box).getAllByRole('button', { name: /^حذف/ })[0]!);
    expect(within(box).getByRole('button', { name: add })).toBeInTheDocument();
    // Each press renders the whole form again; sixty of them take their time on a busy machine.
  }, 60_000);

  it('sliders, the thousands separator, days off, hashtags, handles and the price digits', async () => {
    const user = userEvent.setup();
    const n = await open(native());
    await user.click(tab('تصویر'));
    const warmth = screen.getByLabelText(/^گرمی:/);
    expect(warmth).toHaveAttribute('min', '-100');
    expect(warmth).toHaveAttribute('step', '5');
    fireEvent.change(warmth, { target: { value: '-35' } });
    expect(warmth.parentElement!.textContent).toMatch(/^گرمی: \D*۳۵$/);

    await user.click(tab('فروش و قیمت'));
    await user.type(screen.getByLabelText('جداکنندهٔ هزارگان'), '٬٬٬٬٬٬');
    expect(screen.getByLabelText('جداکنندهٔ هزارگان')).toHaveValue('٬٬٬٬');
    await user.click(within(screen.getByRole('group', { name: 'رقم‌ها در قیمت' })).getByLabelText('فارسی ۱۲۳'));
    await user.click(within(screen.getByRole('group', { name: 'رقم‌ها در قیمت' })).getByLabelText('مشخص نشده'));
    await user.click(screen.getByRole('button', { name: 'افزودن شبکه' }));
    await user.type(screen.getByLabelText('نام کاربری ۱'), 'cafe  yek');

    await user.click(tab('مخاطب و زمان‌بندی'));
    await user.click(screen.getByLabelText('جمعه'));
    await user.click(screen.getByLabelText('شنبه'));
    fireEvent.change(screen.getByLabelText('حداکثر پست در روز (۰ یعنی بدون سقف)'), { target: { value: '50' } });

    await user.click(tab('صدا و متن'));
    await user.click(within(screen.getByRole('group', { name: 'شکلک' })).getByLabelText('کم'));
    await user.click(within(screen.getByRole('group', { name: 'شکلک' })).getByLabelText('مشخص نشده'));
    await user.click(within(screen.getByRole('group', { name: 'مجموعه‌های هشتگ' })).getByRole('button', { name: 'افزودن' }));
    fireEvent.change(screen.getByPlaceholderText('#هشتگ\u200cها با فاصله'), { target: { value: '  #قهوه    #صبح  ' } });

    await user.click(screen.getByRole('button', { name: 'ذخیره' }));
    await waitFor(() => expect(n.callsOf('brand_book_save')).toHaveLength(1));
    const saved = n.callsOf('brand_book_save')[0]!.book as BrandBook;
    expect(saved.visual.grade.warmth).toBe(-35);
    expect(saved.commerce.price_format).toEqual({ digits: '', thousands_sep: '٬٬٬٬', suffix_fa: '' });
    expect(saved.commerce.contact.socials).toEqual([{ network: 'instagram', handle: 'cafeyek' }]);
    expect(saved.schedule.days_off).toEqual([0, 6]);
    expect(saved.schedule.max_per_day.feed).toBe(20);
    expect(saved.voice.emoji).toBeNull();
    expect(saved.voice.hashtag_sets).toEqual([{ name: '', tags: ['#قهوه', '#صبح'], use_for: [] }]);
  });

  it('the occasion catalogue is read for the plan tab when built, with the region and the lists', async () => {
    const user = userEvent.setup();
    const n = native(bookView(bookWith((b) => void (b.audience.region = 'IR'))))
      .on('occasion_catalog', [
        { id: 'yalda', title_fa: 'یلدا', kind: 'national', next_date: '2026-12-21', approx: false, shown: true },
        { id: 'eid', title_fa: 'عید', kind: 'religious', next_date: null, approx: true, shown: false },
      ]);
    await open(n);
    await user.click(tab('مخاطب و زمان‌بندی'));
    const yalda = await screen.findByLabelText(/^یلدا — /);
    // an occasion the calendar has no date for shows no date
    expect(screen.getByLabelText('عید (تقریبی)')).not.toBeChecked();
    expect(yalda).toBeChecked();
    expect(n.callsOf('occasion_catalog')[0]).toEqual({ region: 'IR', enabled: [], disabled: [] });
    await user.click(yalda);
    await waitFor(() => expect(n.callsOf('occasion_catalog').at(-1)).toEqual({ region: 'IR', enabled: [], disabled: ['yalda'] }));
  });

  it('the occasion catalogue shows the latest question\u2019s answer when answers come back out of order', async () => {
    const user = userEvent.setup();
    const yalda = (shown: boolean) =>
      ({ id: 'yalda', title_fa: 'یلدا', kind: 'national', next_date: '2026-12-21', approx: false, shown }) as const;
    const n = native(bookView(bookWith((b) => void (b.audience.region = 'IR')))).hold('occasion_catalog');
    await open(n);
    await user.click(tab('مخاطب و زمان‌بندی'));
    await waitFor(() => expect(n.pendingCalls('occasion_catalog')).toHaveLength(1));
    n.resolveNext('occasion_catalog', [yalda(true)]);
    const box = await screen.findByLabelText(/^یلدا — /);
    await user.click(box);
    await waitFor(() => expect(n.pendingCalls('occasion_catalog')).toHaveLength(1));
    await user.click(screen.getByLabelText(/^یلدا — /));
    await waitFor(() => expect(n.pendingCalls('occasion_catalog')).toHaveLength(2));
    // The second question (nothing turned off) is answered first, the first (yalda off) after it.
    const [first, second] = n.pendingCalls('occasion_catalog');
    const eid = { id: 'eid', title_fa: 'عید', kind: 'religious', next_date: null, approx: true, shown: false } as const;
    second!.resolve([yalda(true)]);
    first!.resolve([eid]);
    await waitFor(() => expect(screen.getByLabelText(/^یلدا — /)).toBeChecked());
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByLabelText(/^یلدا — /)).toBeChecked();
    expect(screen.queryByLabelText('عید (تقریبی)')).toBeNull();
  });

  it('the contact editor reads a site, never over unsaved edits', async () => {
    const user = userEvent.setup();
    const n = await open(native(bookView(bookWith((b) => void (b.commerce.contact.website = 'https://cafe.ir')))));
    await user.click(tab('فروش و قیمت'));
    typeInto(screen.getByLabelText('توضیح ارسال'), 'ارسال رایگان');
    const read = screen.getByRole('button', { name: 'پر کردن از سایت' });
    expect(read).toBeDisabled();
    expect(read).toHaveAccessibleDescription('اول تغییرهای ذخیره‌نشدهٔ دفتر را ذخیره کنید.'.replace('تغییرهای', 'تغییر\u200cهای'));
    await user.click(screen.getByRole('button', { name: 'برگرداندن تغییر\u200cها' }));
    n.on(
      'web_brand_facts',
      brandFacts('t1', {
        website: 'https://cafe.ir',
        rows: [{ id: 'f1', kind: 'phone', label_fa: 'تلفن', value: '02188776655', shown: '۰۲۱۸۸۷۷۶۶۵۵', source: 'https://www.cafe.ir/contact', how: 'صفحهٔ تماس', current: '', already: false, checked: true, writes: true }],
        pages: ['https://cafe.ir'],
        skipped: [
          { url: 'https://cafe.ir/about', reason: 'robots' },
          { url: 'https://cafe.ir/shop', reason: 'timeout' },
        ],
      }),
    );
    n.on('brand_contact_apply', ['logo']);
    await user.click(screen.getByRole('button', { name: 'پر کردن از سایت' }));
    expect(n.callsOf('web_brand_facts')).toEqual([{ url: 'https://cafe.ir' }]);
    // The skipped pages are counted, not shown as their list.
    expect(await screen.findByText(/۲ صفحه خوانده نشد/)).toBeInTheDocument();
    await user.click(await screen.findByRole('button', { name: 'ذخیره در دفتر برند (۱ مورد)' }));
    await screen.findByText('آنچه تیک زدید ذخیره شد. لوگو هم برای برند گذاشته شد.');
    expect(n.callsOf('brand_contact_apply')).toEqual([{ token: 't1', selection: ['f1'] }]);
  });
});
