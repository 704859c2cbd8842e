import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { errorText } from '../core/errors';
import { StepResultView } from '../pages/assistant/StepResultView';
import type { LibraryItemView } from '../core/commands.gen';
import { FakeNative } from '../testing/fakeNative';
import { libraryItem } from '../testing/widgets';
import { formatDateTime, persianDay } from '../widgets/format';
import { LibraryPhotoThumb } from './LibraryPhotoThumb';
import { resultSummary, type ResultRecord } from './plan';
import { formatLabel } from './resultLabels';

function Where() {
  const location = useLocation();
  return <p data-testid="where">{`${location.pathname} ${JSON.stringify(location.state ?? null)}`}</p>;
}

function show(result: ResultRecord, native = new FakeNative().install()) {
  const view = render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<StepResultView result={result} />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return { ...view, native };
}

const text = (container: HTMLElement) => (container.textContent ?? '').replace(/\s+/g, ' ');

const outputs = (count: number) =>
  Array.from({ length: count }, (_, i) => ({ date: '2026-03-21', time: '19:00', kind: 'story', product_name: `کالا ${i}` }));

// A folder's scan and a product as the native side writes them.
const scan = (described: number, over_limit: number, not_product: number, place: string, service = '') => ({
  parts: [], described, known: 0, over_limit, limit: 200, not_product, examples: [], with_left_out: false, incomplete: false,
  vision: { place, service, fallback: '' },
});
const product = (extra: Record<string, unknown>) => ({
  id: 'p1', name: 'مانتو کتان', category: '', colors: [], details: '', folder: '/home/sara/photos', photos: [], note: '',
  created_at: 1, updated_at: 2, price: '', old_price: '', price_note: '', in_stock: null, last_posted_at: null, ...extra,
});
const photos = (count: number) => Array.from({ length: count }, (_, i) => ({ rel_path: `${i}.jpg`, color: '', position: i }));
const libraryCounts = { total: 40, raw: 25, selected: 10, rejected: 5, cutout: 0, edited: 0, templated: 0, ready: 0, no_product: 3, missing: 0 };

describe('step result texts', () => {
  it.each<[string, ResultRecord, string[]]>([
    ['a project with formats and slots', {
      kind: 'project', project_id: 'p', title_fa: 'حراج', formats: ['instagram/story', 'website/article'], preview: null,
      slots: [
        { id: 'title', kind: 'text', label_fa: 'عنوان', max_chars: 40, required: true, text: 'سلام' },
        { id: 'photo', kind: 'image', label_fa: null, max_chars: null, required: false, text: null },
        { id: 'bg', kind: 'fill', label_fa: 'زمینه', max_chars: null, required: false, text: null },
      ],
    }, ['حراج — اینستاگرام (استوری)، وب‌سایت (پست)', 'عنوان (متن، حداکثر ۴۰ نویسه): سلام', 'photo (عکس)', 'زمینه (رنگ)']],
    ['a project without formats', { kind: 'project', title_fa: 'خام', formats: [], slots: [] }, ['خام — بدون قالب‌بندی مناسب']],
    ['the queue', { kind: 'queue', items: [{ id: 'q', network: 'unknown', format: 'post', title: '', status: 'pending' }] }, ['بدون عنوان — unknown (پست)']],
    ['an empty queue', { kind: 'queue', items: [] }, ['صف ارسال خالی است.']],
    ['photo capabilities', { kind: 'photo_status', capabilities: { place: 'this_pc', cutout: true, generate: false, free_vram_mb: 6000 } },
      ['روی همین رایانه؛ حذف پس‌زمینه آماده، ساخت پس‌زمینه آماده نیست، حافظهٔ گرافیک آزاد ۶ گیگابایت.']],
    ['remote capabilities without memory', { kind: 'photo_status', capabilities: { place: 'remote', cutout: false, generate: true, free_vram_mb: null } },
      ['سرویس بیرونی؛ حذف پس‌زمینه آماده نیست، ساخت پس‌زمینه آماده.']],
    ['batches', { kind: 'batches', items: [{ id: 'b', name: 'پاییز', item_count: 1200, done_count: 3, queued_count: 0 }] }, ['پاییز: ۱٬۲۰۰ کالا، ۳ ساخته‌شده، ۰ در صف']],
    ['products', { kind: 'products', items: [
      { product_id: 'a', name: 'کیف', category: 'چرم', photos: 3, colors: ['قهوه‌ای', 'مشکی'], note: 'قیمت ندارد' },
      { product_id: 'b', name: 'کفش', category: '', photos: 0, colors: [], note: '' },
    ] }, ['کیف (چرم) — ۳ عکس، قهوه‌ای، مشکی — بازبینی: قیمت ندارد', 'کفش']],
    ['folders', { kind: 'folders', items: [
      { name: 'عکس‌ها', scan: { described: 12, over_limit: 2, not_product: 1, vision: { place: 'cloud', service: 'سرویس نمونه' } } },
      { name: 'قدیمی', scan: { described: 0, over_limit: 0, not_product: 0, vision: { place: 'none' } } },
    ] }, ['عکس‌ها: ۱۲ عکس برای توصیف، ۲ عکس بیش از حد یک بار، ۱ تصویر صفحه یا فایل طراحی کنار گذاشته؛ توصیف در سرویس نمونه (با رضایت شما)',
      'قدیمی: ۰ عکس برای توصیف؛ مدلی برای توصیف عکس در دسترس نیست']],
    ['folders with each vision place', { kind: 'folders', items: [
      { name: 'تابستان', scan: scan(12, 3, 2, 'cloud', 'پلمورا') }, { name: 'پاییز', scan: scan(4, 0, 0, 'local') }, { name: 'زمستان', scan: scan(1500, 0, 0, 'none') },
    ] }, ['تابستان: ۱۲ عکس برای توصیف، ۳ عکس بیش از حد یک بار، ۲ تصویر صفحه یا فایل طراحی کنار گذاشته؛ توصیف در پلمورا (با رضایت شما)',
      'پاییز: ۴ عکس برای توصیف؛ توصیف روی همین رایانه', 'زمستان: ۱٬۵۰۰ عکس برای توصیف؛ مدلی برای توصیف عکس در دسترس نیست']],
    ['no folders', { kind: 'folders', items: [] }, ['هنوز پوشهٔ عکسی به استودیو داده نشده است.']],
    ['catalogue products with their stored photos', { kind: 'products', items: [product({ photos: photos(2), colors: ['کرم'] }), { ...product({}), name: 'شال' }] },
      ['مانتو کتان — ۲ عکس، کرم', 'شال']],
    ['a changed product with its name alone', { kind: 'product_changed', product: product({}) }, ['اصلاح شد: مانتو کتان']],
    ['a product with every part', { kind: 'product', product: product({ category: 'پوشاک', colors: ['کرم', 'سبز'], details: 'یقه گرد', photos: photos(2) }) },
      ['مانتو کتان (پوشاک)؛ ۲ عکس؛ رنگ\u200cها: کرم، سبز؛ یقه گرد']],
    ['photos marked', { kind: 'library_marked', photos: 3 }, ['برچسب برای ۳ عکس ثبت شد. فایل\u200cها دست نخورد.']],
    ['a changed product', { kind: 'product_changed', product: { name: 'کیف', category: 'چرم', photos: ['a.jpg'], colors: ['قرمز'], details: 'دوخت دستی' } },
      ['اصلاح شد: کیف (چرم)؛ ۱ عکس؛ رنگ‌ها: قرمز؛ دوخت دستی']],
    ['production jobs', { kind: 'production_jobs', items: [
      { id: 'j', state: 'interrupted', done: 2, total: 5, failed: 1, text_calls: 0 },
      { id: 'k', state: 'odd', done: 0, total: 1, failed: 0, text_calls: 4 },
    ] }, ['با بستن برنامه نیمه‌تمام ماند: ۲ از ۵ خروجی، ۱ ناموفق', 'odd: ۰ از ۱ خروجی، ۴ درخواست متنی']],
    ['scenarios', { kind: 'scenarios', items: [{ id: 's', title_fa: 'معرفی', per: 'set', available: false }, { id: 't', title_fa: 'تازه', per: 'other', available: true }] },
      ['معرفی — برای یک مجموعه (هنوز اجرا نمی‌شود)', 'تازه — other']],
    ['recipes', { kind: 'recipes', items: [{ id: 'r', title_fa: 'هفتگی', kinds: ['post', 'story', 'reel'], runs: 2, runnable: false }] },
      ['هفتگی — پست، استوری، reel؛ ۲ بار اجرا شده (فعلاً اجرا نمی‌شود)']],
    ['occasions', { kind: 'occasions', view: { items: [
      { id: 'o', title_fa: 'نوروز', date: '2026-03-21', days_left: 0, approx: false },
      { id: 'p', title_fa: 'یلدا', date: '2026-12-21', days_left: 12, approx: true },
    ] } }, [`نوروز — ${persianDay('2026-03-21')}، امروز`, `یلدا — ${persianDay('2026-12-21')}، ۱۲ روز دیگر (تاریخ تقریبی)`]],
    ['occasions by their Persian day', { kind: 'occasions', view: { stale: false, covered_until: 1405, items: [
      { id: 'nowruz', title_fa: 'نوروز', kind: 'national', date: '2026-03-21', days_left: 0, lead_days: 7, in_lead: true, approx: false, custom: false },
      { id: 'fitr', title_fa: 'عید فطر', kind: 'religious', date: '2026-03-21', days_left: 12, lead_days: 7, in_lead: false, approx: true, custom: false },
    ] } }, ['نوروز — شنبه ۱ فروردین، امروز', 'عید فطر — شنبه ۱ فروردین، ۱۲ روز دیگر (تاریخ تقریبی)']],
    ['no occasions', { kind: 'occasions', view: { items: [], stale: false, covered_until: 0 } }, ['مناسبتی در پیش نیست.']],
    ['a campaign plan of 11 outputs', { kind: 'campaign_plan', plan: {
      title: 'بهار', from: '2026-03-21', to: '2026-03-28', estimates: { outputs: 11, products: 4, text_calls: 4 }, ready: true, unplaced: 2,
      questions: [{ ask_fa: 'تخفیف چند درصد است؟' }], outputs: outputs(11),
    } }, [`برنامهٔ «بهار» از ${persianDay('2026-03-21')} تا ${persianDay('2026-03-28')}: ۱۱ خروجی برای ۴ محصول، ۴ درخواست متنی به مدل زبانی (یکی برای هر محصول). آماده است؛ تأیید در صفحهٔ کمپین‌ها با شماست.`,
      '۲ خروجی در این روز‌ها و ساعت‌ها جا نشد.', 'تخفیف چند درصد است؟', `${persianDay('2026-03-21')} ساعت ۱۹:۰۰: استوری «کالا 7»`, 'و ۳ خروجی دیگر…']],
    ['a brand book with gaps', { kind: 'brand_book', gaps: ['tone', 'audience'], proposals: [{ id: 'x', text: 'شکلک نگذار' }] },
      ['۲ بخش دفتر برند هنوز خالی است.', 'قاعدهٔ پیشنهادی (منتظر پذیرش شما): شکلک نگذار', 'باز کردن دفتر برند']],
    ['a full brand book', { kind: 'brand_book', gaps: [], proposals: [] }, ['دفتر برند همه‌جا پر است.']],
    ['a profile', { kind: 'profile', profile: { about_user: { job: 'فروشنده', empty: '' }, brand_profile: { city: 'تبریز', tags: ['چرم', 'دست‌دوز'] }, unanswered: 3 } },
      ['۳ پاسخ آشنایی ثبت شده است. ۳ پرسش مانده.', 'فروشنده', 'چرم، دست‌دوز']],
    ['an empty profile', { kind: 'profile', profile: { about_user: {}, brand_profile: {}, unanswered: 0 } }, ['هنوز به پرسش‌های آشنایی جواب نداده‌اید.']],
    ['access with human-only work', { kind: 'access', brand: 'b', roles: [], permissions: ['a', 'b'], human_only: ['x'], level: 1 },
      ['۲ مجوز در این برند دارید.', 'کار‌های مخصوص خود شما (دستیار انجام نمی‌دهد): ۱ مورد، مثل تأیید، انتشار و مدیریت افراد.']],
    ['no access', { kind: 'access', permissions: [], human_only: [] }, ['دسترسی‌ای برای این برند خوانده نشد.']],
    ['activity by the system', { kind: 'activity', items: [{ at: 0, who: '', action: 'ورود', result: 'ok' }] }, ['—: سامانه — ورود (ok)']],
    ['activity of a person and of the system', { kind: 'activity', items: [
      { at: 1766000000, who: 'sara', action: 'post.publish', result: 'ok', via: 'assistant' }, { at: 1766000600, who: '', action: 'sync', result: 'failed', via: '' },
    ] }, [`${formatDateTime(1766000000)}: sara — post.publish (ok)`, `${formatDateTime(1766000600)}: سامانه — sync (failed)`]],
    ['no activity', { kind: 'activity', items: [] }, ['فعالیتی ثبت نشده است.']],
    ['the secretary', { kind: 'secretary', view: { briefing: { lines_fa: ['• سه پیام تازه'] }, suggestions: [{ id: 's', title_fa: 'قیمت‌ها را ببین' }], today: [{}], later: [{}, {}] } },
      ['سه پیام تازه', '۱ پیشنهاد باز:', 'قیمت‌ها را ببین', '۱ کار امروز و ۲ کار باز دیگر.']],
    ['the secretary without suggestions', { kind: 'secretary', view: { briefing: null, suggestions: [], today: [], later: [] } }, ['پیشنهاد تازه‌ای نیست.', '۰ کار امروز و ۰ کار باز دیگر.']],
    ['today for the secretary', { kind: 'secretary_today', summary: {
      unread: 4, waiting_customer: 1, moments: [{ kind: 'k', title: 'تولد مشتری' }], notices: [{ category: 'billing', title: 'فاکتور' }],
      brands: [{ id: 'b', name: 'برند یک', plan: 'پایه', days_left: 5, posts_next_7_days: 0 }, { id: 'c', name: 'دو', plan: null, days_left: null, posts_next_7_days: 3 }],
    } }, ['۴ پیام نخوانده و ۱ تیکت منتظر پاسخ شماست.', 'تولد مشتری', 'فاکتور', 'برند یک: پایه، ۵ روز مانده', 'دو، ۳ پست در هفتهٔ آینده',
      'متن این پیام‌ها و کار‌هایشان را فقط خود شما روی صفحهٔ منشی می‌بینید و می‌پذیرید.']],
    ['tasks', { kind: 'tasks', today: [{ id: 'a', title_fa: 'زنگ' }], later: [{ id: 'b', title_fa: 'خرید' }] }, ['امروز: زنگ', 'خرید']],
    ['no tasks', { kind: 'tasks', today: [], later: [] }, ['کار یا یادآوری بازی نیست.']],
    ['search results', { kind: 'search_results', query: 'چرم', hits: [{ title: 'چرم خوب', url: 'https://a.example', snippet: 'متن' }] },
      ['نتیجه‌های جست‌وجوی «چرم»؛ این‌ها نوشتهٔ سایت‌های دیگرند و تأیید‌نشده‌اند:', 'چرم خوب', 'https://a.example', ' — متن']],
    ['no search results', { kind: 'search_results', query: 'هیچ', hits: [] }, ['برای «هیچ» نتیجه‌ای پیدا نشد.']],
    ['insights', { kind: 'insights', items: [
      { id: 'a', label: 'فروشگاه', platform: 'instagram', followers: 1500, followers_change: 20, posts: 3, views: null },
      { id: 'b', label: '', platform: 'telegram', followers: null, followers_change: -4, posts: null, views: 9 },
    ] }, ['\u2068فروشگاه\u2069: ۱٬۵۰۰ مخاطب (+۲۰)، ۳ پست', `telegram: مخاطب نامعلوم (${(-4).toLocaleString('fa-IR')})، ۹ بازدید`]],
    ['site facts', { kind: 'site_facts', view: { rows: [{}, {}, {}], skipped: ['x'] } }, ['۳ مورد از سایت پیدا شد (۱ صفحه خوانده نشد)؛ بازبینی و تیک‌زدنشان در گام بعد است.']],
    ['contact saved with logo and colours', { kind: 'contact_saved', accepted: {}, written: ['phone', 'logo', 'colors'], persian_digits: false },
      ['آنچه تیک زدید ذخیره شد. لوگوی سایت لوگوی برند شد. رنگ‌های سایت در هویت برند نشست.', 'دیدن هویت برند']],
    ['contact saved with nothing written', { kind: 'contact_saved', written: ['logo_failed'] },
      ['چیزی در دفتر برند نوشته نشد (موارد تیک‌خورده همین الان آنجا بود یا فقط برای پر کردن کار بود). لوگوی سایت خوانده نشد (فرمتش را نمی‌شود کشید)؛ فایلش را در صفحهٔ «هویت برند» انتخاب کنید.']],
    ['ComfyUI choices', { kind: 'comfy_choices', installs: [{ comfy_dir: '/opt/comfy', version: '0.3', models: 7, running: true }, { comfy_dir: '/srv/c', version: null, models: 0, running: false }] },
      ['/opt/comfy — نسخهٔ 0.3، ۷ مدل، روشن است', '/srv/c — ۰ مدل']],
    ['confident help', { kind: 'help_hits', query: 'ارسال', hits: [['a1', 'فرستادن پست', 'کوتاه'], ['a2', 'صف', '']], confident: true },
      ['پاسخ «ارسال» در این مقاله‌هاست:', 'فرستادن پست — کوتاه', 'باز کردن پشتیبانی پلمورا']],
    ['help without answers', { kind: 'help_hits', query: 'هیچ', hits: [], confident: false }, ['برای «هیچ» در راهنما پاسخی پیدا نشد؛ سؤال را در پشتیبانی پلمورا بنویسید.']],
    ['help that only comes near', { kind: 'help_hits', query: 'فاکتور', hits: [['h3', 'صورت\u200cحساب', 'خلاصه']], confident: false },
      ['نزدیک\u200cترین مقاله\u200cها به «فاکتور» (پاسخ دقیقی پیدا نشد):', 'صورت\u200cحساب — خلاصه']],
    ['credit left', { kind: 'credit_left', items: [['اعتبار', 'usd_n', 1234567890, null], ['فضا', 'bytes', 5 * 1048576 - 1, null], ['پست', 'posts', 12, null], ['نامحدود', 'posts', null, null]] },
      ['اعتبار: ۱٫۲۳ دلار مانده', 'فضا: ۴ مگابایت مانده', 'پست: ۱۲ مانده', 'نامحدود: بدون سقف', 'خرید و تمدید در صفحهٔ خودش']],
    ['no plan to read', { kind: 'credit_left', items: [] }, ['این برند هنوز پلنی ندارد که مانده‌اش خوانده شود.']],
    ['a follow-up', { kind: 'setup', view: {} }, ['چک‌لیست راه‌اندازی خوانده شد؛ انتخاب و آماده‌سازی با شماست.', 'راه‌اندازی']],
  ])('%s', (_, result, lines) => {
    const { container } = show(result);
    for (const line of lines) expect(text(container)).toContain(line);
  });

  it('lists only the first eight outputs of a campaign plan', () => {
    const { container } = show({ kind: 'campaign_plan', plan: { title: 'ب', from: '2026-03-21', to: '2026-03-22', estimates: {}, ready: false, unplaced: 0, questions: [], outputs: outputs(8) } });
    expect(text(container)).toContain('«کالا 7»');
    expect(text(container)).toContain(' هنوز آماده نیست.');
    expect(text(container)).not.toContain('خروجی دیگر');
    expect(text(container)).not.toContain('جا نشد');
    const eleven = show({ kind: 'campaign_plan', plan: { title: 'ب', outputs: outputs(11) } });
    expect(text(eleven.container)).not.toContain('«کالا 8»');
  });

  it.each<[string, ResultRecord]>([
    ['a scenario list without scenarios', { kind: 'scenarios', items: [] }],
    ['a library read without listed photos', { kind: 'library', read: { total: 0, counts: { ...libraryCounts, total: 0 }, shoots: [], items: [] } }],
  ])('%s has no list', (_, result) => {
    show(result);
    expect(screen.queryByRole('list')).toBeNull();
    expect(screen.queryByRole('group')).toBeNull();
  });

  it.each(['usage', 'run', 'ai_models', 'tickets', 'team_tasks', 'team_notices', 'team_written', 'preview', 'nonsense'])(
    'a result of kind %s shows nothing',
    (kind) => {
      const { container } = show({ kind });
      expect(container).toBeEmptyDOMElement();
    },
  );

  it.each([
    ['website/article', 'وب‌سایت (پست)'],
    ['instagram/story', 'اینستاگرام (استوری)'],
    ['unknown/post', 'unknown (پست)'],
    ['telegram', 'تلگرام'],
  ])('the format label of %s reads %s', (key, label) => expect(formatLabel(key)).toBe(label));

  it('marks the blocking caption issues in the error colour', () => {
    show({ kind: 'caption', text: 'خط یک\nخط دو', issues: [
      { code: 'caption.too_long', params: { length: '300', limit: '200' } },
      { code: 'caption.emoji_rule', params: {} },
    ] });
    expect(screen.getByText('متن ۳۰۰ نویسه است؛ این شبکه حداکثر ۲۰۰ نویسه می‌پذیرد.').className).toMatch(/blocking/);
    expect(screen.getByText('دفتر برند می‌گوید این برند شکلک به کار نمی‌برد.').className).not.toMatch(/blocking/);
    expect(screen.getByText(/خط یک/).textContent).toBe('خط یک\nخط دو');
  });

  it('shows a made picture with its size left to right', () => {
    show({ kind: 'exported', project_id: 'p', path: '/home/u/out.png', width: 1080, height: 1350 });
    expect(screen.getByRole('img', { name: 'تصویر نهایی ساخته‌شده' })).toHaveAttribute('src', 'pelmora-asset://localhost/home/u/out.png');
    expect(screen.getByText('۱۰۸۰×۱۳۵۰').closest('bdi')).toHaveAttribute('dir', 'ltr');
  });

  it('shows 1500 characters of a long page and the reason a page was not read', () => {
    const long = 'ا'.repeat(1501);
    const { container } = show({ kind: 'web_pages', pages: [
      { url: 'https://a.example', page: { url: 'https://a.example', title: '', text: long, text_cut: true }, error: null },
      { url: 'https://b.example', page: null, error: null },
      { url: 'https://c.example', page: null, error: 'web.blocked_address' },
    ] });
    expect(screen.getByText('متن صفحه (بخشی از صفحه)')).toBeInTheDocument();
    expect(text(container)).toContain(`${'ا'.repeat(1500)}…`);
    expect(text(container)).not.toContain('ا'.repeat(1501));
    expect(text(container)).toContain(` — خوانده نشد: ${errorText({ code: 'web.unreachable', params: {} })}`);
    expect(text(container)).toContain(` — خوانده نشد: ${errorText({ code: 'web.blocked_address', params: {} })}`);
  });

  it('shows a page read with its contacts', () => {
    const { container } = show({ kind: 'web_page', page: {
      url: 'https://shop.example', title: 'فروشگاه', description: { value: 'چرم دست‌دوز' }, phones: [{ value: '+98 21 1234' }],
      emails: [{ value: 'a@shop.example' }], socials: [{ label_fa: 'اینستاگرام', handle: '@shop' }], text: 'کوتاه', text_cut: false,
    } });
    expect(screen.getByText('فروشگاه').tagName).toBe('STRONG');
    expect(text(container)).toContain('تلفن: +98 21 1234. ایمیل: a@shop.example. شبکه‌ها: اینستاگرام \u2066@shop\u2069.');
    expect(screen.getByText('متن خوانده‌شده')).toBeInTheDocument();
  });

  it.each([
    ['read only, deletion near', { objects: 4, read_only: true, phase: 'read_only', days_left: 3, delete_at: null }, 'alert'],
    ['moving', { objects: 0, read_only: true, phase: 'active', days_left: null, delete_at: null }, 'status'],
    ['active', { objects: 2, read_only: false, phase: 'active', days_left: null, delete_at: null }, null],
  ])('the storage of a brand %s', (_, storage, role) => {
    const { container } = show({ kind: 'storage_space', ...storage });
    expect(text(container)).toContain(storage.objects === 0 ? 'این برند هنوز فایلی ندارد.' : `${storage.objects.toLocaleString('fa-IR')} فایل`);
    if (role) expect(screen.getByRole(role)).toBeInTheDocument();
    else expect(screen.queryByRole('alert') ?? screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('button', { name: 'فایل‌های برند در صفحهٔ خودش' })).toBeInTheDocument();
  });

  it('a campaign started names the products it left out for having no photo, as the campaigns page does', () => {
    const { container } = show({ kind: 'make_started', job_id: 'j', without_photo: [{ id: 'p3', name: 'شال سبز' }, { id: 'p4', name: 'کلاه' }] });
    expect(text(container)).toContain('۲ محصول عکسی ندارند («شال سبز»، «کلاه»)؛ اول عکسی به آن‌ها بدهید. در این ساخت نمی‌آیند.');
    expect(text(show({ kind: 'make_started', job_id: 'j' }).container)).not.toContain('عکسی ندار');
  });

  it.each<[ResultRecord, string, string]>([
    [{ kind: 'queued', post_id: 'x' }, 'مشاهدهٔ صف', '/queue null'],
    [{ kind: 'make_started', job_id: 'j' }, 'پیشرفت در کار گروهی', '/catalog null'],
    [{ kind: 'batch_started', batch_id: 'b' }, 'پیشرفت در کار گروهی', '/batch null'],
    [{ kind: 'library_started', job_id: 'j', photos: 3 }, 'پیشرفت در کتابخانهٔ کار', '/library null'],
    [{ kind: 'finding_kept', id: 'f' }, 'صفحهٔ پژوهش', '/research null'],
    [{ kind: 'lesson', lesson: {} }, 'آموزش', '/learn null'],
    [{ kind: 'library', read: { total: 0, counts: libraryCounts, shoots: [], items: [] } }, 'کتابخانهٔ کار', '/library null'],
    [{ kind: 'help_hits', query: 'کد تخفیف', hits: [], confident: false }, 'پشتیبانی پلمورا', '/support null'],
    [{ kind: 'help_hits', query: 'q', hits: [['h2', 'کیف پول', '']], confident: true }, 'باز کردن پشتیبانی پلمورا', '/support null'],
    [
      { kind: 'ticket_draft', subject: 'خطا', body: 'خط یک\nخط دو', ticket_kind: 'bug' },
      'باز کردن در پشتیبانی',
      '/support {"ticketDraft":{"subject":"خطا","body":"خط یک\\nخط دو","ticket_kind":"bug"}}',
    ],
  ])('%j links on', async (result, label, where) => {
    show(result);
    await userEvent.setup().click(screen.getByRole('button', { name: label }));
    expect(screen.getByTestId('where').textContent).toBe(where);
  });
});

describe('help and support results', () => {
  it('a help article without an excerpt has no dash', () => {
    show({ kind: 'help_hits', query: 'q', hits: [['h2', 'کیف پول', '']], confident: true });
    expect(screen.getByText('کیف پول').closest('li')).toHaveTextContent(/^کیف پول$/);
  });

  it('a ticket draft shows its subject and its body as written, and says it is not sent', () => {
    const draft = { subject: 'پرداخت ناموفق', body: 'سلام\nپول کم شد ولی پلن فعال نشد.', ticket_kind: 'billing' };
    show({ kind: 'ticket_draft', ...draft });
    expect(screen.getByText('پرداخت ناموفق').tagName).toBe('STRONG');
    expect(screen.getByText((_t, el) => el?.tagName === 'P' && el.textContent === draft.body)).toBeInTheDocument();
    expect(screen.getByText(/^این متن هنوز فرستاده نشده است\./)).toBeInTheDocument();
  });
});

describe('the dock lines of results', () => {
  it.each<[ResultRecord, string]>([
    [{ kind: 'phone_line', line: { connected: true } }, 'وضع منشی تلفنی خوانده شد؛ چیزی تغییر نکرد'],
    [{ kind: 'phone_line', line: { connected: false } }, 'وضع منشی تلفنی خوانده شد؛ هنوز به برند وصل نیست'],
    [{ kind: 'phone_team', team: { members: [{ name: 'a', node_role: 'viewer', position: '', unit: '', reports_to: '' }] } }, 'تیم تلفنی خوانده شد (۱ نفر)؛ چیزی تغییر نکرد'],
    [{ kind: 'ticket_draft', subject: 's', body: 'b', ticket_kind: 'k' }, 'پیش\u200cنویس درخواست به پشتیبانی آماده شد؛ فرستاده نشده'],
    [{ kind: 'library', read: { total: 0, counts: {}, shoots: [], items: [] } }, ''],
  ])('%j', (result, summary) => expect(resultSummary(result)).toBe(summary));
});

describe('library photos in a result', () => {
  const item = (rel_path: string, kind = 'photo') => libraryItem('/home/u/shoot', rel_path, { kind });

  it('lists the library with a thumbnail of each photo it finds', async () => {
    const native = new FakeNative()
      .on('library_items', (args) => ({ items: [item('b/a.jpg', 'video'), item('a.jpg')].filter(() => args.filter.text === 'a.jpg'), total: 2 }))
      .on('library_thumb', '/cache/a.png')
      .install();
    const { container } = show({ kind: 'library', read: {
      total: 2, counts: { total: 10, raw: 6, selected: 3, rejected: 1 }, shoots: [],
      items: [{ name: 'a.jpg', shoot: 'پاییز', state: 'raw', product: 'کیف', priority: 2, tags: [] }, { name: 'gone.jpg', shoot: '', state: 'raw', product: '', priority: 0, tags: [] }],
    } }, native);
    expect(text(container)).toContain('کتابخانه: ۱۰ عکس؛ ۶ خام، ۳ نگه‌داشته، ۱ کنار گذاشته. ۲ عکس با این فیلتر.');
    const grid = screen.getByRole('group', { name: 'عکس‌های کتابخانه' });
    expect(grid.textContent).toContain('a.jpg — کیف — اولویت ۲ (پاییز)');
    await waitFor(() => expect(grid.querySelectorAll('img')).toHaveLength(1));
    expect(native.callsOf('library_items')).toContainEqual({ filter: { text: 'a.jpg', limit: 20 } });
    expect(native.callsOf('library_thumb')).toEqual([{ folder: '/home/u/shoot', relPath: 'a.jpg' }]);
  });

  it.each<[string, LibraryItemView[], { folder: string; relPath: string } | null]>([
    ['the first photo of exactly that path', [item('a/b.jpg.mp4'), { ...item('a/b.jpg', 'video'), folder: '/v' }, { ...item('a/b.jpg'), folder: '/first' }, { ...item('a/b.jpg'), folder: '/second' }],
      { folder: '/first', relPath: 'a/b.jpg' }],
    ['no photo of that path', [item('a/b.jpg', 'video'), item('x/a/b.jpg')], null],
  ])('%s', async (_, items, thumb) => {
    const native = new FakeNative().on('library_items', { items, total: items.length }).on('library_thumb', '/cache/t.webp').install();
    render(<LibraryPhotoThumb name="a/b.jpg" />);
    await waitFor(() => expect(native.callsOf('library_items')).toEqual([{ filter: { text: 'a/b.jpg', limit: 20 } }]));
    if (thumb) await waitFor(() => expect(native.callsOf('library_thumb')).toEqual([thumb]));
    else {
      await new Promise((r) => setTimeout(r, 20));
      expect(native.callsOf('library_thumb')).toEqual([]);
    }
  });

  it('shows nothing for a photo that is not found, a failed search or an old name', async () => {
    const native = new FakeNative().on('library_thumb', '/cache/x.png').hold('library_items').install();
    const { rerender, container } = render(<LibraryPhotoThumb name="old.jpg" />);
    rerender(<LibraryPhotoThumb name="new.jpg" />);
    await act(async () => native.resolveNext('library_items', { items: [item('old.jpg')], total: 1 }));
    expect(container).toBeEmptyDOMElement();
    await act(async () => native.resolveNext('library_items', { items: [item('new.jpg', 'document'), item('other/new.jpg')], total: 2 }));
    expect(container).toBeEmptyDOMElement();
    rerender(<LibraryPhotoThumb name="x.jpg" />);
    await act(async () => native.rejectNext('library_items', { code: 'library.invalid', params: {} }));
    expect(container).toBeEmptyDOMElement();
    expect(native.callsOf('library_thumb')).toHaveLength(0);
  });
});
