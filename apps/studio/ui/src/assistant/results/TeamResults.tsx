// The assistant's results on the brand's activity, the phone line and its team, the help search
// and a support ticket drafted for the person to send. The phone views end with what the
// assistant did not do and who does it in the web panel.
import type { ReactNode } from 'react';
import { formatDateTime } from '../../widgets/format';
import type { StepResult } from '../plan';
import {
  count,
  fields,
  isNumber,
  labelOf,
  Lines,
  num,
  records,
  ResultLink,
  text,
  tuples,
  type Fields,
} from './resultParts';

export const phoneRoleLabels: Readonly<Record<string, string>> = {
  cc_agent: 'اپراتور',
  cc_manager: 'مدیر مرکز تماس',
  viewer: 'بیننده',
  cc_senior: 'اپراتور ارشد',
  cc_supervisor: 'سرپرست',
};

export const phonePositionLabels: Readonly<Record<string, string>> = {
  operator: 'اپراتور',
  senior: 'اپراتور ارشد',
  supervisor: 'سرپرست',
  manager: 'مدیر',
};

export const phoneActionStateLabels: Readonly<Record<string, string>> = {
  proposed: 'پیشنهاد شد',
  awaiting_confirmation: 'منتظر تأیید',
  approved: 'تأیید شد',
  claimed: 'به اجرا سپرده شد',
  executing: 'در حال اجرا',
  succeeded: 'انجام شد',
  failed_retryable: 'ناموفق؛ دوباره تلاش می‌شود',
  failed_final: 'ناموفق',
  unknown: 'نتیجه نامعلوم',
  rejected: 'رد شد',
  expired: 'منقضی شد',
  cancelled: 'لغو شد',
};

const channelWords: Readonly<Record<string, string>> = { call: 'تماس', sms: 'پیامک' };

/** At most this many of the phone line's latest actions are listed. */
export const PHONE_ACTIONS_SHOWN = 10;

function activityLine(e: Fields): string {
  const result = text(e.result);
  return `${formatDateTime(e.at)}: ${text(e.who) || 'سامانه'} — ${text(e.action)}` + (result ? ` (${result})` : '');
}

function TicketDraftView({ result }: { result: StepResult }) {
  const draft = { subject: text(result.subject), body: text(result.body), ticket_kind: text(result.ticket_kind) };
  return (
    <div>
      <p dir="auto">
        <strong>{draft.subject}</strong>
      </p>
      <p dir="auto" style={{ whiteSpace: 'pre-wrap' }}>
        {draft.body}
      </p>
      <p>
        این متن هنوز فرستاده نشده است. در صفحهٔ پشتیبانی می‌خوانید، هر جایش را که لازم است درست می‌کنید و خودتان
        می‌فرستید.
      </p>
      <ResultLink to="/support" state={{ ticketDraft: draft }}>
        باز کردن در پشتیبانی
      </ResultLink>
    </div>
  );
}

function HelpHitsView({ result }: { result: StepResult }) {
  const query = text(result.query);
  const hits = tuples(result.hits);
  if (hits.length === 0) {
    return (
      <p>
        {`برای «${query}» در راهنما پاسخی پیدا نشد؛ سؤال را در `}
        <ResultLink to="/support" inline>
          پشتیبانی پلمورا
        </ResultLink>
        {' بنویسید.'}
      </p>
    );
  }
  return (
    <div>
      <p>
        {result.confident === true
          ? `پاسخ «${query}» در این مقاله‌هاست:`
          : `نزدیک‌ترین مقاله‌ها به «${query}» (پاسخ دقیقی پیدا نشد):`}
      </p>
      <Lines
        items={hits.map((hit) => (
          <>
            <strong>{text(hit[1])}</strong>
            {text(hit[2]) && ` — ${text(hit[2])}`}
          </>
        ))}
      />
      <ResultLink to="/support">باز کردن پشتیبانی پلمورا</ResultLink>
    </div>
  );
}

function holdLine(hold: Fields): string {
  return (
    `ارسال ${labelOf(channelWords, text(hold.channel))} این برند ` +
    (hold.level === 'paused' ? 'متوقف شده است' : 'کند شده است') +
    '.'
  );
}

function PhoneLineView({ line }: { line: Fields }) {
  const held = num(line.actions_held);
  const items: ReactNode[] = [
    line.connected === true ? 'منشی تلفنی به این برند وصل است.' : 'هنوز منشی تلفنی به این برند وصل نشده است.',
    line.hub_open === true
      ? 'پلمورا درِ خود را برای منشی تلفنی باز کرده است.'
      : 'پلمورا هنوز درِ خود را برای منشی تلفنی باز نکرده است.',
    line.account_features === true
      ? 'کار‌های حساب با تلفن روشن است.'
      : 'کار‌های حساب با تلفن روشن نیست؛ روشن‌کردنش با مدیر برند در پنل وب است.',
    ...records(line.holds).map(holdLine),
    num(line.voicemails) > 0
      ? `پیام صوتی: ${count(line.voicemails)} (منتظر متن: ${count(line.voicemails_waiting)}).`
      : 'پیام صوتی‌ای نیست.',
  ];
  if (held > 0) {
    items.push(
      <>
        {`رونوشت کار‌های منشی تلفنی: ${count(held)} ردیف؛ آخرین تغییر‌ها:`}
        <Lines
          items={records(line.actions)
            .slice(0, PHONE_ACTIONS_SHOWN)
            .map((a) => `${text(a.action_type)}: ${labelOf(phoneActionStateLabels, text(a.to))}`)}
        />
      </>,
    );
  }
  return (
    <div>
      <Lines items={items} />
      <p>
        روشن‌کردن کار‌های حساب، پاک‌کردن شماره و علامت‌زدن شکایت کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را
        نمی‌کند.
      </p>
    </div>
  );
}

/** A limit of an action kind: "ننوشته" when there is none, else the amount and the kind's unit. */
function limitText(value: unknown, unit: string): string {
  if (!isNumber(value)) return 'ننوشته';
  return unit ? `${count(value)} ${unit}` : count(value);
}

function memberLine(m: Fields): string {
  const position = text(m.position);
  const unit = text(m.unit);
  const boss = text(m.reports_to);
  return (
    `${text(m.name)}: ${labelOf(phoneRoleLabels, text(m.node_role))}` +
    (position ? `، جایگاه ${labelOf(phonePositionLabels, position)}` : '') +
    (unit ? `، واحد ${unit}` : '') +
    (boss ? `، مافوق ${boss}` : '')
  );
}

function kindLines(kind: Fields): string[] {
  const unit = text(kind.unit);
  const positions = fields(kind.positions);
  return [
    `${text(kind.label) || text(kind.key)}: سقف برنامه ${limitText(kind.ceiling, unit)}؛ سقف برند ${limitText(kind.floor, unit)}`,
    ...Object.entries(positions).map(
      ([position, limit]) => `${labelOf(phonePositionLabels, position)} بدون پرسیدن تا ${limitText(limit, unit)}`,
    ),
    `منشی هوشمند بدون پرسیدن تا ${limitText(kind.ai_secretary, unit)}`,
    ...(isNumber(kind.four_eyes_above)
      ? [`بالا‌تر از ${limitText(kind.four_eyes_above, unit)} یک نفر دیگر هم باید تأیید کند`]
      : []),
  ];
}

function signedText(team: Fields): string {
  if (team.key_ready !== true) return 'کلید امضای فهرست تیم هنوز ساخته نشده است؛ تا آن موقع چیزی به منشی تلفنی نمی‌رسد.';
  const version = num(team.signed_version);
  return version > 0
    ? `فهرست امضا‌شدهٔ تیم برای منشی تلفنی: نسخهٔ ${count(version)}.`
    : 'کلید امضا ساخته شده ولی هنوز فهرستی امضا نشده است.';
}

function PhoneTeamView({ team }: { team: Fields }) {
  const levels = records(team.levels);
  return (
    <div>
      <Lines items={records(team.members).map(memberLine)} empty="هنوز کسی با نقش تلفنی در این برند نیست." />
      {records(team.kinds).map((kind, i) => (
        <Lines key={`${text(kind.key)}-${i}`} items={kindLines(kind)} label={text(kind.label) || text(kind.key)} />
      ))}
      <p>
        {levels.length > 0
          ? 'مسیر تأیید: ' +
            levels
              .map((l) => `${labelOf(phonePositionLabels, text(l.position))} (${count(l.seconds)} ثانیه)`)
              .join(' ← ')
          : 'مسیر تأیید هنوز نوشته نشده است.'}
      </p>
      <p>{signedText(team)}</p>
      <p>
        نوشتن جایگاه‌ها، حد‌ها و مسیر تأیید کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌نویسد. خالی یعنی اختیاری
        نیست و صفر هم یک حد است.
      </p>
    </div>
  );
}

/** The phone line's and the phone team's results; nothing for any other kind. */
export function TeamResultTable({ result }: { result: StepResult }) {
  if (result.kind === 'phone_line') return <PhoneLineView line={fields(result.line)} />;
  if (result.kind === 'phone_team') return <PhoneTeamView team={fields(result.team)} />;
  return null;
}

type View = (r: StepResult) => ReactNode;

/** The views of these kinds, by kind. The team's task lists, its writes and the ticket list show nothing. */
export const TEAM_RESULT_VIEWS: Readonly<Record<string, View>> = {
  activity: (r) => <Lines items={records(r.items).map(activityLine)} empty="فعالیتی ثبت نشده است." />,
  ticket_draft: (r) => <TicketDraftView result={r} />,
  help_hits: (r) => <HelpHitsView result={r} />,
  phone_line: (r) => <TeamResultTable result={r} />,
  phone_team: (r) => <TeamResultTable result={r} />,
};
