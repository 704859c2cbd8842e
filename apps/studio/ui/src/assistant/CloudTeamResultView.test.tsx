import { render } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { StepResultView } from '../pages/assistant/StepResultView';
import type { ResultRecord } from './plan';

const shown = (result: ResultRecord) => {
  const { container } = render(
    <MemoryRouter>
      <StepResultView result={result} />
    </MemoryRouter>,
  );
  return (container.textContent ?? '').replace(/\s+/g, ' ');
};

const brain = (patch: Record<string, unknown>): ResultRecord => ({
  kind: 'brain_status', platform_enabled: true, mode: 'suggest', paused: false, held: false, floor_acts: false, notes_open: 0, effective: 'suggest', ...patch,
});

const PAUSED = 'مدیر برند آن را متوقف کرده است.';
const HELD = 'مدیر برنامه این برند را روی «فقط پیشنهاد» نگه داشته است';
const FLOOR_ON = 'مدیر برند گذاشته مغز برای موارد پول، بازپرداخت، شکایت، امنیت و حقوقی خودش یادداشت یا پروندهٔ داخلی بگذارد؛ به مشتری چیزی نمی‌فرستد.';
const FLOOR_OFF = 'انجام خودکار برای موارد پول، بازپرداخت، شکایت، امنیت و حقوقی خاموش است؛ مغز برای آن‌ها فقط پیشنهاد می‌دهد.';

const policy = (patch: Record<string, unknown>): ResultRecord => ({
  kind: 'contact_policy',
  brief: { own: false, version: 0, sms_hours: null, closed_weekdays: [], closed_dates: 0, daily_cap: null, weekly_cap: null, gap_minutes: 0, channels: null, purposes: null, ...patch },
});

const actions = (count: number) => Array.from({ length: count }, (_, i) => ({ action_type: `act${i}`, from: 'proposed', to: i === 0 ? 'failed_retryable' : 'odd_state' }));

describe('cloud team results', () => {
  it.each<[string, ResultRecord, string[], string[]]>([
    ['a paused and held brain: the paused sentence and still the floor', brain({ paused: true, held: true, floor_acts: true }), [PAUSED, FLOOR_ON], [HELD]],
    ['a held brain', brain({ held: true, notes_open: 2 }), [HELD, '۲ یادداشت از مغز منتظر یک نفر است؛', FLOOR_OFF], [PAUSED]],
    ['a brain off for the brand', brain({ mode: 'off', paused: true }), ['برای این برند خاموش است؛ مدیر برند می‌تواند آن را روی «فقط پیشنهاد» بگذارد.'], [PAUSED, FLOOR_OFF]],
    ['a brain not yet on', brain({ platform_enabled: false }), ['مغز تصمیم‌گیر هنوز از سمت پلمورا روشن نشده است.'], [FLOOR_OFF]],
    ['a plain brain', brain({}), ['فقط پیشنهاد می‌دهد؛ خودش هیچ پیامی نمی‌فرستد.', FLOOR_OFF], []],

    ['SMS hours that leave no hour', policy({ sms_hours: [21, 9] }), ['ساعت پیامک: ساعتی باقی نمانده', 'کانال‌ها: همهٔ کانال‌ها', 'هدف‌ها: همهٔ هدف‌ها', 'برند قاعدهٔ خودش را نگذاشته؛ قاعدهٔ برنامه برقرار است.'], []],
    ['a strict rule of the brand', policy({ own: true, version: 3, sms_hours: [9, 21], closed_weekdays: [4, 6], closed_dates: 2, daily_cap: 2, weekly_cap: 5, gap_minutes: 30, channels: [], purposes: ['support', 'order'] }),
      ['برند قاعدهٔ خودش را هم گذاشته است (نسخهٔ ۳).', 'ساعت پیامک: از ۹ تا ۲۱', 'روز\u200cهای بسته: جمعه، یکشنبه و ۲ تاریخ بسته',
        'سقف روزانهٔ هر شماره: ۲ پیام', 'سقف هفتگی هر شماره برای برند: ۵ پیام', 'فاصلهٔ دو پیام: دست‌کم ۳۰ دقیقه', 'هیچ کانالی مجاز نمانده', 'هدف‌های مجاز: support، order'], []],
    ['an open rule', policy({}), ['ساعت پیامک: تعیین نشده', 'روز بستهٔ هفته‌ای نیست', 'بدون سقف روزانه', 'بدون سقف هفتگی', 'بدون فاصلهٔ کمینه'], [' تاریخ بسته']],

    ['a phone line with 15 held actions', { kind: 'phone_line', line: {
      connected: true, hub_open: false, account_features: false, holds: [{ channel: 'sms', level: 'paused' }, { channel: 'call', level: 'slow' }],
      voicemails: 3, voicemails_waiting: 1, actions_held: 15, actions: actions(15),
    } }, ['منشی تلفنی به این برند وصل است.', 'پلمورا هنوز درِ خود را برای منشی تلفنی باز نکرده است.', 'ارسال پیامک این برند متوقف شده است.', 'ارسال تماس این برند کند شده است.',
      'پیام صوتی: ۳ (منتظر متن: ۱).', 'رونوشت کار\u200cهای منشی تلفنی: ۱۵ ردیف؛', 'act0: ناموفق؛ دوباره تلاش می‌شود', 'act9: odd_state'], ['act10']],
    ['a quiet phone line', { kind: 'phone_line', line: { connected: false, hub_open: true, account_features: true, holds: [], voicemails: 0, voicemails_waiting: 0, actions_held: 0, actions: [] } },
      ['هنوز منشی تلفنی به این برند وصل نشده است.', 'پلمورا درِ خود را برای منشی تلفنی باز کرده است.', 'کار\u200cهای حساب با تلفن روشن است.', 'پیام صوتی‌ای نیست.'], ['رونوشت']],

    ['a phone line with every hold', { kind: 'phone_line', line: {
      connected: true, hub_open: true, account_features: true, voicemails: 1200, voicemails_waiting: 3, actions_held: 0, actions: [],
      holds: [{ channel: 'call', level: 'paused' }, { channel: 'sms', level: 'throttled' }, { channel: 'whatsapp', level: 'paused' }],
    } }, ['ارسال تماس این برند متوقف شده است.', 'ارسال پیامک این برند کند شده است.', 'ارسال whatsapp این برند متوقف شده است.',
      'پیام صوتی: ۱٬۲۰۰ (منتظر متن: ۳).'], ['رونوشت']],

    ['scenario steps counted from want 2', { kind: 'brain_scenarios', ready: false, tried: null, steps: [
      { ok: true, label: 'دانش روشن', have: 1, want: 1 }, { ok: false, label: 'جواب تأییدشده', have: 1, want: 2 },
    ] }, ['۱ مورد مانده تا مغز برند آماده شود.', 'آماده: دانش روشن', 'مانده: جواب تأییدشده (۱ از ۲)'], ['(۱ از ۱)']],
    ['a tried message with an answer', { kind: 'brain_scenarios', ready: true, steps: [], tried: {
      message: 'قیمت؟', outcome: 'x', label: 'پاسخ با دانش', scenario: 'قیمت', level: 'propose', also: ['تخفیف'], reasons: ['درباره قیمت است'],
      said: 'صد هزار', why_not: null, held: [], draft: true, brain_on: false,
    } }, ['مغز برند آماده است.', 'پیام «قیمت؟»: پاسخ با دانش.', 'مغز این برند اکنون خاموش یا متوقف است؛', 'سناریو: قیمت (propose)', 'درباره قیمت است',
      'این سناریو\u200cها هم جور بودند ولی کار نمی‌کنند: تخفیف', 'دانش برند این جواب را می‌داد: «صد هزار» و سناریو آن را پیش‌نویس می‌کرد تا یک نفر بخواند و بفرستد.'], []],
    ['a tried message the guard held', { kind: 'brain_scenarios', ready: true, steps: [], tried: {
      message: 'پولم را پس بده', label: 'نگه داشته شد', scenario: null, level: null, also: [], reasons: [], said: null, why_not: null, held: ['بازپرداخت'], draft: false, brain_on: true,
    } }, ['نگهبان جواب دانش را نگه می‌داشت: بازپرداخت'], ['سناریو:', 'خاموش یا متوقف']],

    ['playbooks with progress', { kind: 'brain_playbooks', can_manage: false, library: [{ title: 'خوشامد', marketing: true }, { title: 'پیگیری', marketing: false }], items: [{
      key: 'k', title: 'سفارش', goal: '', level: 'propose', state: 'running', answers: [], does: '', kind: null,
      progress: { target: 'ask', reviewed: 3, needs_reviewed: 10, agreement_percent: 90, needs_agreement_percent: 95, executed: 1, needs_executed: 5, complaints: 1, cooling_hours_left: 0, needs_cooling_hours: 24, missing: ['بازبینی بیشتر', 'اجرای بیشتر'], ready: false },
    }] }, ['سفارش — running، سطح: propose', 'برای: هدف نامشخص', 'جواب می‌دهد به: هیچ رویدادی', 'پیشنهاد می‌دهد: هیچ‌کاری',
      'تا «ask»: بازبینی‌شده ۳ از ۱۰، درستی ۹۰ درصد (لازم: ۹۵ درصد).', 'اجرای تأیید\u200cشده ۱ از ۵، ۱ لغو یا شکایت.', 'هنوز: بازبینی بیشتر؛ اجرای بیشتر.',
      'هنوز نصب‌نشده در کتابخانهٔ خنثی: خوشامد (بازاریابی)، پیگیری.'], ['سردشدن']],
    ['no playbooks', { kind: 'brain_playbooks', items: [], library: [] }, ['برای این برند هنوز کتابچه‌ای نیست.', 'نوشتن، روشن‌کردن و بالا بردن سطح کتابچه کار مدیر برند در پنل وب است؛'], ['نصب‌نشده']],

    ['waiting approvals for someone else', { kind: 'brain_approvals', all: false, can_decide: false, items: [{ at: 0, playbook: 'سفارش', action: 'بازپرداخت', state: 'waiting', reason: null, decided_at: null, expires_at: 0 }] },
      ['سفارش — بازپرداخت (waiting)، مهلت تا —', 'تأیید یا ردکردن کار مدیر برند یا کسی است که مجوزش را دارد، در پنل وب. تأیید فقط ثبت می‌شود و چیزی فرستاده نمی‌شود.'], []],
    ['no approvals at all', { kind: 'brain_approvals', all: true, can_decide: true, items: [] }, ['هیچ تأییدی ثبت نشده است.', 'تأیید یا ردکردن کار خود شما در پنل وب است؛ دستیار آن را نمی‌کند.'], []],
    ['notes', { kind: 'brain_notes', open: 1, done: 4, all: false, can_act: true, items: [] }, ['یادداشت منتظر: ۱؛ انجام‌شده: ۴.', 'یادداشتی منتظر نیست.', '«انجام شد» زدن یادداشت کار خود شما در پنل وب است؛'], []],
    ['work of the brain', { kind: 'brain_work', state: 'failed', items: [{ at: 0, action: 'پیامک', playbook: null, way: 'خودکار', responsible: null, state: 'failed', reason: 'شماره نادرست' }] },
      ['—: پیامک — خودکار، بدون مسئول، failed — شماره نادرست'], []],
    ['no work in that state', { kind: 'brain_work', state: 'done', items: [] }, ['کاری با این وضع نیست.'], []],
    ['decisions', { kind: 'brain_decisions', items: [{ at: 0, about: 'ارسال', action: 'پرونده', merged: 2, why: ['دیر رسیده'] }] },
      ['—: ارسال — پرونده (با ۲ پیام دیگر)', 'دیر رسیده', 'مغز فقط پیشنهاد می‌دهد؛ چیزی فرستاده نشده است.'], ['هنوز تصمیمی']],
    ['knowledge', { kind: 'brand_knowledge', state: 'all', counts: { approved: 3, candidate: 0, stale: 1 }, review_open: 2, platform_enabled: true, enabled: true, active: true,
      asked: { question: 'ساعت کار؟', verdict: 'جواب روشن', items: [{ title: 'ساعت', body: '۹ تا ۵' }] }, items: [] },
      ['دانش برند روشن است.', 'approved: ۳، stale: ۱؛ ۲ پرسش منتظر همکاران است.', 'پرسش «ساعت کار؟»: جواب روشن.', 'ساعت ← ۹ تا ۵', 'موردی نیست.'], ['candidate']],
    ['knowledge off', { kind: 'brand_knowledge', state: 'approved', counts: {}, review_open: 0, platform_enabled: true, active: false, asked: null,
      items: [{ title: 'ارسال', body: 'رایگان', state: 'approved', audience: 'customers', origin: 'panel' }] },
      ['دانش برند برای این برند خاموش است.', 'هنوز موردی نیست.', 'ارسال ← رایگان (approved، customers، panel)'], ['پرسش «']],

    ['a phone team', { kind: 'phone_team', team: {
      members: [{ name: 'مینا', node_role: 'cc_supervisor', position: 'senior', unit: 'فروش', reports_to: 'رضا' }, { name: 'علی', node_role: 'odd', position: '', unit: '', reports_to: '' }],
      kinds: [{ key: 'refund', label: 'بازپرداخت', unit: 'تومان', ceiling: 1000, floor: null, positions: { operator: 0, manager: 500 }, ai_secretary: null, four_eyes_above: 800 }],
      levels: [{ position: 'senior', seconds: 60 }, { position: 'manager', seconds: 300 }], key_ready: true, signed_version: 0,
    } }, ['مینا: سرپرست، جایگاه اپراتور ارشد، واحد فروش، مافوق رضا', 'علی: odd', 'بازپرداخت: سقف برنامه ۱٬۰۰۰ تومان؛ سقف برند ننوشته',
      'اپراتور بدون پرسیدن تا ۰ تومان', 'مدیر بدون پرسیدن تا ۵۰۰ تومان', 'منشی هوشمند بدون پرسیدن تا ننوشته', 'بالا\u200cتر از ۸۰۰ تومان یک نفر دیگر هم باید تأیید کند',
      'مسیر تأیید: اپراتور ارشد (۶۰ ثانیه) ← مدیر (۳۰۰ ثانیه)', 'کلید امضا ساخته شده ولی هنوز فهرستی امضا نشده است.'], []],
    ['a phone team with a kind without unit or four eyes', { kind: 'phone_team', team: {
      members: [{ name: 'sara', node_role: 'cc_manager', position: 'manager', unit: 'tehran', reports_to: 'reza' }],
      kinds: [{ key: 'discount', label: 'تخفیف', unit: '', ceiling: 30, floor: 10, positions: { lead: 0 }, ai_secretary: 5, four_eyes_above: null }],
      levels: [{ position: 'supervisor', seconds: 600 }, { position: 'manager', seconds: 3600 }], key_ready: true, signed_version: 4,
    } }, ['sara: مدیر مرکز تماس، جایگاه مدیر، واحد tehran، مافوق reza', 'تخفیف: سقف برنامه ۳۰؛ سقف برند ۱۰', 'lead بدون پرسیدن تا ۰',
      'منشی هوشمند بدون پرسیدن تا ۵', 'مسیر تأیید: سرپرست (۶۰۰ ثانیه) ← مدیر (۳٬۶۰۰ ثانیه)', 'فهرست امضا\u200cشدهٔ تیم برای منشی تلفنی: نسخهٔ ۴.'],
      ['یک نفر دیگر هم باید تأیید کند']],
    ['a signed version without a key counts as no key', { kind: 'phone_team', team: { members: [], kinds: [], levels: [], key_ready: false, signed_version: 3 } },
      ['کلید امضای فهرست تیم هنوز ساخته نشده است؛ تا آن موقع چیزی به منشی تلفنی نمی\u200cرسد.'], ['نسخهٔ ۳']],
    ['an empty phone team', { kind: 'phone_team', team: { members: [], kinds: [], levels: [], key_ready: false, signed_version: 0 } },
      ['هنوز کسی با نقش تلفنی در این برند نیست.', 'مسیر تأیید هنوز نوشته نشده است.', 'کلید امضای فهرست تیم هنوز ساخته نشده است؛'], []],
    ['a signed phone team', { kind: 'phone_team', team: { members: [], kinds: [], levels: [], key_ready: true, signed_version: 4 } }, ['فهرست امضا\u200cشدهٔ تیم برای منشی تلفنی: نسخهٔ ۴.'], []],
  ])('%s', (_, result, present, absent) => {
    const text = shown(result);
    for (const line of present) expect(text).toContain(line);
    for (const line of absent) expect(text).not.toContain(line);
  });
});
