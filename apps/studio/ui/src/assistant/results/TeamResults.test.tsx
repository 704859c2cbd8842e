import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { StepResultView } from '../../pages/assistant/StepResultView';
import { pretendNotBuilt } from '../../testing/built';
import { formatDateTime } from '../../widgets/format';
import { resultSummary, type StepResult } from '../plan';

function SupportProbe() {
  const location = useLocation();
  return <pre data-testid="support-state">{JSON.stringify(location.state)}</pre>;
}

const show = (result: StepResult) =>
  render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<StepResultView result={result} />} />
        <Route path="/support" element={<SupportProbe />} />
      </Routes>
    </MemoryRouter>,
  );

const expectLines = (lines: string[]) => {
  for (const line of lines) expect(screen.getByText(line)).toBeInTheDocument();
};

const line = (extra: Record<string, unknown> = {}) => ({
  hub_open: false,
  account_features: false,
  connected: false,
  holds: [],
  voicemails: 0,
  voicemails_waiting: 0,
  actions_held: 0,
  actions: [],
  ...extra,
});

const team = (extra: Record<string, unknown> = {}) => ({
  members: [],
  kinds: [],
  levels: [],
  key_ready: false,
  signed_version: 0,
  ...extra,
});

const PHONE_LINE_END =
  'روشن‌کردن کار‌های حساب، پاک‌کردن شماره و علامت‌زدن شکایت کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌کند.';
const PHONE_TEAM_END =
  'نوشتن جایگاه‌ها، حد‌ها و مسیر تأیید کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌نویسد. خالی یعنی اختیاری نیست و صفر هم یک حد است.';

describe('activity, help and ticket results', () => {
  it.each<[string, StepResult, string[]]>([
    [
      'activity lines, the system when nobody is named',
      {
        kind: 'activity',
        items: [
          { at: 1766000000, who: 'sara', action: 'post.publish', result: 'ok', via: 'assistant' },
          { at: 1766000600, who: '', action: 'sync', result: 'failed', via: '' },
        ],
      },
      [`${formatDateTime(1766000000)}: sara — post.publish (ok)`, `${formatDateTime(1766000600)}: سامانه — sync (failed)`],
    ],
    ['no activity', { kind: 'activity', items: [] }, ['فعالیتی ثبت نشده است.']],
    [
      'help articles that answer the question',
      { kind: 'help_hits', query: 'بازپرداخت', hits: [['h1', 'برگشت پول', 'تا هفت روز'], ['h2', 'کیف پول', '']], confident: true },
      ['پاسخ «بازپرداخت» در این مقاله‌هاست:', 'برگشت پول', '— تا هفت روز', 'کیف پول'],
    ],
    [
      'help articles that only come near',
      { kind: 'help_hits', query: 'فاکتور', hits: [['h3', 'صورت‌حساب', 'خلاصه']], confident: false },
      ['نزدیک‌ترین مقاله‌ها به «فاکتور» (پاسخ دقیقی پیدا نشد):'],
    ],
  ])('%s', (_name, result, lines) => {
    show(result);
    expectLines(lines);
  });

  it('a help article without an excerpt has no dash', () => {
    show({ kind: 'help_hits', query: 'q', hits: [['h2', 'کیف پول', '']], confident: true });
    expect(screen.getByText('کیف پول').closest('li')).toHaveTextContent(/^کیف پول$/);
    expect(screen.getByRole('button', { name: 'باز کردن پشتیبانی پلمورا' })).toBeInTheDocument();
  });

  it('no help article: the question goes to support', async () => {
    show({ kind: 'help_hits', query: 'کد تخفیف', hits: [], confident: false });
    const sentence = screen.getByText(/در راهنما پاسخی پیدا نشد/);
    expect(sentence).toHaveTextContent('برای «کد تخفیف» در راهنما پاسخی پیدا نشد؛ سؤال را در پشتیبانی پلمورا بنویسید.');
    await userEvent.setup().click(within(sentence).getByRole('button', { name: 'پشتیبانی پلمورا' }));
    expect(screen.getByTestId('support-state')).toHaveTextContent('null');
  });

  it('without the support page the sentence keeps its words and no button leads there', () => {
    const undo = pretendNotBuilt(['/support']);
    try {
      show({ kind: 'help_hits', query: 'کد تخفیف', hits: [], confident: false });
      expect(screen.getByText(/در راهنما پاسخی پیدا نشد/)).toHaveTextContent(
        'برای «کد تخفیف» در راهنما پاسخی پیدا نشد؛ سؤال را در پشتیبانی پلمورا بنویسید.',
      );
      expect(screen.queryByRole('button')).not.toBeInTheDocument();
    } finally {
      undo();
    }
  });

  it('a ticket draft is shown, said to be unsent, and opens the support page with its text', async () => {
    const draft = { subject: 'پرداخت ناموفق', body: 'سلام\nپول کم شد ولی پلن فعال نشد.', ticket_kind: 'billing' };
    show({ kind: 'ticket_draft', ...draft });
    expect(screen.getByText('پرداخت ناموفق').tagName).toBe('STRONG');
    expect(screen.getByText((_t, el) => el?.tagName === 'P' && el.textContent === draft.body)).toBeInTheDocument();
    expect(screen.getByText(/^این متن هنوز فرستاده نشده است\./)).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole('button', { name: 'باز کردن در پشتیبانی' }));
    expect(JSON.parse(screen.getByTestId('support-state').textContent ?? '')).toEqual({ ticketDraft: draft });
  });

  it.each<[string, StepResult]>([
    ['team tasks', { kind: 'team_tasks', items: [{ id: 't1', title: 'عکس‌ها', status: 'open', kind: 'task', assignee: '', revision: 1 }] }],
    ['a team write', { kind: 'team_written', what: 'comment', id: 'post-1' }],
    ['tickets', { kind: 'tickets', waiting_for_me: 1, items: [['T-1', 'پرداخت', 'billing', 'open']] }],
  ])('%s show nothing', (_name, result) => {
    const { container } = show(result);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('the phone line', () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'nothing connected, nothing open, no voicemail',
      line(),
      [
        'هنوز منشی تلفنی به این برند وصل نشده است.',
        'پلمورا هنوز درِ خود را برای منشی تلفنی باز نکرده است.',
        'کار‌های حساب با تلفن روشن نیست؛ روشن‌کردنش با مدیر برند در پنل وب است.',
        'پیام صوتی‌ای نیست.',
      ],
    ],
    [
      'connected, open, with holds and voicemails',
      line({
        connected: true,
        hub_open: true,
        account_features: true,
        holds: [
          { channel: 'call', level: 'paused' },
          { channel: 'sms', level: 'throttled' },
          { channel: 'whatsapp', level: 'paused' },
        ],
        voicemails: 1200,
        voicemails_waiting: 3,
      }),
      [
        'منشی تلفنی به این برند وصل است.',
        'پلمورا درِ خود را برای منشی تلفنی باز کرده است.',
        'کار‌های حساب با تلفن روشن است.',
        'ارسال تماس این برند متوقف شده است.',
        'ارسال پیامک این برند کند شده است.',
        'ارسال whatsapp این برند متوقف شده است.',
        'پیام صوتی: ۱٬۲۰۰ (منتظر متن: ۳).',
      ],
    ],
  ])('%s', (_name, phone, lines) => {
    show({ kind: 'phone_line', line: phone });
    expectLines([...lines, PHONE_LINE_END]);
    expect(screen.queryByText(/رونوشت کار‌های منشی تلفنی/)).not.toBeInTheDocument();
  });

  it('lists the first ten of the held actions, by their state words', () => {
    const states = ['approved', 'failed_retryable', 'mystery', ...Array<string>(12).fill('succeeded')];
    const actions = states.map((to, i) => ({ action_type: `refund_${i}`, from: 'proposed', to }));
    show({ kind: 'phone_line', line: line({ actions_held: 15, actions }) });
    const heading = screen.getByText('رونوشت کار‌های منشی تلفنی: ۱۵ ردیف؛ آخرین تغییر‌ها:');
    const rows = within(heading.closest('li')!).getAllByRole('listitem');
    expect(rows).toHaveLength(10);
    expect(rows.slice(0, 3).map((r) => r.textContent)).toEqual([
      'refund_0: تأیید شد',
      'refund_1: ناموفق؛ دوباره تلاش می‌شود',
      'refund_2: mystery',
    ]);
    expect(screen.queryByText('refund_10: انجام شد')).not.toBeInTheDocument();
  });
});

describe('the phone team', () => {
  it('members, limits of each kind, the approval path and a signed list', () => {
    show({
      kind: 'phone_team',
      team: team({
        members: [
          { name: 'sara', node_role: 'cc_manager', position: 'manager', unit: 'tehran', reports_to: 'reza' },
          { name: 'ali', node_role: 'cc_trainee', position: '', unit: '', reports_to: '' },
        ],
        kinds: [
          {
            key: 'refund',
            label: 'بازپرداخت',
            unit: 'تومان',
            ceiling: 50000000,
            floor: null,
            positions: { operator: 1000000, lead: 0 },
            ai_secretary: null,
            four_eyes_above: 20000000,
          },
          { key: 'discount', label: '', unit: '', ceiling: 30, floor: 10, positions: {}, ai_secretary: 5, four_eyes_above: null },
        ],
        levels: [
          { position: 'supervisor', seconds: 600 },
          { position: 'manager', seconds: 3600 },
        ],
        key_ready: true,
        signed_version: 4,
      }),
    });
    expectLines([
      'sara: مدیر مرکز تماس، جایگاه مدیر، واحد tehran، مافوق reza',
      'ali: cc_trainee',
      'بازپرداخت: سقف برنامه ۵۰٬۰۰۰٬۰۰۰ تومان؛ سقف برند ننوشته',
      'اپراتور بدون پرسیدن تا ۱٬۰۰۰٬۰۰۰ تومان',
      'lead بدون پرسیدن تا ۰ تومان',
      'منشی هوشمند بدون پرسیدن تا ننوشته',
      'بالا‌تر از ۲۰٬۰۰۰٬۰۰۰ تومان یک نفر دیگر هم باید تأیید کند',
      'discount: سقف برنامه ۳۰؛ سقف برند ۱۰',
      'منشی هوشمند بدون پرسیدن تا ۵',
      'مسیر تأیید: سرپرست (۶۰۰ ثانیه) ← مدیر (۳٬۶۰۰ ثانیه)',
      'فهرست امضا‌شدهٔ تیم برای منشی تلفنی: نسخهٔ ۴.',
      PHONE_TEAM_END,
    ]);
    expect(within(screen.getByRole('list', { name: 'discount' })).getAllByRole('listitem')).toHaveLength(2);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'an empty team without a key',
      team(),
      [
        'هنوز کسی با نقش تلفنی در این برند نیست.',
        'مسیر تأیید هنوز نوشته نشده است.',
        'کلید امضای فهرست تیم هنوز ساخته نشده است؛ تا آن موقع چیزی به منشی تلفنی نمی‌رسد.',
      ],
    ],
    ['a key with nothing signed yet', team({ key_ready: true }), ['کلید امضا ساخته شده ولی هنوز فهرستی امضا نشده است.']],
    [
      'a version without a key counts as no key',
      team({ signed_version: 3 }),
      ['کلید امضای فهرست تیم هنوز ساخته نشده است؛ تا آن موقع چیزی به منشی تلفنی نمی‌رسد.'],
    ],
  ])('%s', (_name, t, lines) => {
    show({ kind: 'phone_team', team: t });
    expectLines([...lines, PHONE_TEAM_END]);
  });
});

describe('the dock lines of these results', () => {
  it.each<[StepResult, string]>([
    [{ kind: 'phone_line', line: line({ connected: true }) }, 'وضع منشی تلفنی خوانده شد؛ چیزی تغییر نکرد'],
    [{ kind: 'phone_line', line: line() }, 'وضع منشی تلفنی خوانده شد؛ هنوز به برند وصل نیست'],
    [
      { kind: 'phone_team', team: team({ members: [{ name: 'a', node_role: 'viewer', position: '', unit: '', reports_to: '' }] }) },
      'تیم تلفنی خوانده شد (۱ نفر)؛ چیزی تغییر نکرد',
    ],
    [{ kind: 'ticket_draft', subject: 's', body: 'b', ticket_kind: 'k' }, 'پیش‌نویس درخواست به پشتیبانی آماده شد؛ فرستاده نشده'],
    [{ kind: 'library', read: { total: 0, counts: {}, shoots: [], items: [] } }, ''],
  ])('%j', (result, summary) => {
    expect(resultSummary(result)).toBe(summary);
  });
});
