// What the assistant read of the cloud service's team features of a brand: the decision brain,
// the brand knowledge, the contact policy and the phone line with its team. The assistant only
// reads these; each view ends by saying who changes them, in the web panel.
import type { ReactNode } from 'react';
import { formatDateTime, toPersianDigits } from '../widgets/format';
import { arr, labelOf, n, num, positive, rec, recs, str, strs, type Rec } from './resultLabels';
import { Lines } from './resultParts';

export const nodeRoleLabels: Readonly<Record<string, string>> = {
  cc_agent: 'اپراتور',
  cc_manager: 'مدیر مرکز تماس',
  viewer: 'بیننده',
  cc_senior: 'اپراتور ارشد',
  cc_supervisor: 'سرپرست',
};

export const positionLabels: Readonly<Record<string, string>> = {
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

/** Days of the contact policy's week: 0 is Monday. */
export const weekdayNames: readonly string[] = ['دوشنبه', 'سه‌شنبه', 'چهارشنبه', 'پنجشنبه', 'جمعه', 'شنبه', 'یکشنبه'];

export const PHONE_ACTIONS_SHOWN = 10;

const FLOOR_CASES = 'پول، بازپرداخت، شکایت، امنیت و حقوقی';

const when = (at: unknown) => formatDateTime(at);
const set = (v: unknown): boolean => typeof v === 'string' && v !== '';

function brainStatus(r: Rec): ReactNode {
  const enabled = r.platform_enabled === true;
  const suggest = r.mode === 'suggest';
  const first = !enabled
    ? 'مغز تصمیم‌گیر هنوز از سمت پلمورا روشن نشده است.'
    : !suggest
      ? 'برای این برند خاموش است؛ مدیر برند می‌تواند آن را روی «فقط پیشنهاد» بگذارد.'
      : r.paused === true
        ? 'مدیر برند آن را متوقف کرده است.'
        : r.held === true
          ? 'مدیر برنامه این برند را روی «فقط پیشنهاد» نگه داشته است؛ کتابچه‌ها بالا‌تر از پیشنهاد کار نمی‌کنند و بالا نمی‌روند. برای دانستن دلیل با پشتیبانی تماس بگیرید.'
          : 'فقط پیشنهاد می‌دهد؛ خودش هیچ پیامی نمی‌فرستد.';
  return (
    <>
      <p>{first}</p>
      {positive(r.notes_open) && (
        <p>{`${n(r.notes_open)} یادداشت از مغز منتظر یک نفر است؛ «انجام شد» زدنش کار خود آن نفر در پنل وب است.`}</p>
      )}
      {enabled && suggest && (
        <p>
          {r.floor_acts === true
            ? `مدیر برند گذاشته مغز برای موارد ${FLOOR_CASES} خودش یادداشت یا پروندهٔ داخلی بگذارد؛ به مشتری چیزی نمی‌فرستد.`
            : `انجام خودکار برای موارد ${FLOOR_CASES} خاموش است؛ مغز برای آن‌ها فقط پیشنهاد می‌دهد.`}
        </p>
      )}
    </>
  );
}

function brainDecisions(r: Rec): ReactNode {
  const items = recs(r.items);
  if (items.length === 0) return <p>هنوز تصمیمی ثبت نشده است؛ مغز فقط پیشنهاد می‌دهد و چیزی نفرستاده است.</p>;
  return (
    <>
      <Lines
        items={items.map((d, i) => (
          <div key={i}>
            {`${when(d.at)}: ${str(d.about)} — `}
            <strong>{str(d.action)}</strong>
            {positive(d.merged) && ` (با ${n(d.merged)} پیام دیگر)`}
            <Lines items={strs(d.why)} />
          </div>
        ))}
      />
      <p>مغز فقط پیشنهاد می‌دهد؛ چیزی فرستاده نشده است. تنظیم حالت آن با مدیر برند در پنل وب است.</p>
    </>
  );
}

function playbookProgress(progress: Rec): string[] {
  if (!set(progress.target)) return [];
  const lines = [
    `تا «${str(progress.target)}»: بازبینی‌شده ${n(progress.reviewed)} از ${n(progress.needs_reviewed)}، ` +
      `درستی ${n(progress.agreement_percent)} درصد (لازم: ${n(progress.needs_agreement_percent)} درصد).`,
    `اجرای تأیید‌شده ${n(progress.executed)} از ${n(progress.needs_executed)}` +
      (positive(progress.complaints) ? `، ${n(progress.complaints)} لغو یا شکایت` : '') +
      (positive(progress.cooling_hours_left) ? `، ${n(progress.cooling_hours_left)} ساعت تا پایان سردشدن` : '') +
      '.',
    progress.ready === true
      ? 'آمادهٔ بالا رفتن است؛ بالا بردنش کار مدیر برند در پنل وب است.'
      : `هنوز: ${strs(progress.missing).join('؛ ')}.`,
  ];
  return lines;
}

function brainPlaybooks(r: Rec): ReactNode {
  const items = recs(r.items);
  const library = recs(r.library);
  return (
    <>
      <Lines
        empty="برای این برند هنوز کتابچه‌ای نیست."
        items={items.map((p, i) => {
          const answers = strs(p.answers);
          return (
            <div key={i}>
              <strong>{str(p.title)}</strong>
              {` — ${str(p.state)}، سطح: ${str(p.level)}`}
              <Lines
                items={[
                  `برای: ${str(p.goal) || 'هدف نامشخص'}`,
                  `جواب می‌دهد به: ${answers.length > 0 ? answers.join('، ') : 'هیچ رویدادی'}`,
                  `پیشنهاد می‌دهد: ${str(p.does) || 'هیچ‌کاری'}` + (set(p.kind) ? ` (${str(p.kind)})` : ''),
                  ...playbookProgress(rec(p.progress)),
                ]}
              />
            </div>
          );
        })}
      />
      {library.length > 0 && (
        <p>
          {`هنوز نصب‌نشده در کتابخانهٔ خنثی: ${library
            .map((t) => str(t.title) + (t.marketing === true ? ' (بازاریابی)' : ''))
            .join('، ')}.`}
        </p>
      )}
      <p>نوشتن، روشن‌کردن و بالا بردن سطح کتابچه کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌کند.</p>
    </>
  );
}

function brainApprovals(r: Rec): ReactNode {
  return (
    <>
      <Lines
        empty={r.all === true ? 'هیچ تأییدی ثبت نشده است.' : 'چیزی منتظر تأیید نیست.'}
        items={recs(r.items).map(
          (a) =>
            `${when(a.at)}: ${str(a.playbook)} — ${str(a.action)} (${str(a.state)})` +
            (set(a.reason) ? ` — ${str(a.reason)}` : '') +
            (!set(a.reason) && num(a.decided_at) === null && num(a.expires_at) !== null ? `، مهلت تا ${when(a.expires_at)}` : ''),
        )}
      />
      <p>
        {(r.can_decide === true
          ? 'تأیید یا ردکردن کار خود شما در پنل وب است؛ دستیار آن را نمی‌کند.'
          : 'تأیید یا ردکردن کار مدیر برند یا کسی است که مجوزش را دارد، در پنل وب.') +
          ' تأیید فقط ثبت می‌شود و چیزی فرستاده نمی‌شود.'}
      </p>
    </>
  );
}

function brainNotes(r: Rec): ReactNode {
  return (
    <>
      <p>{`یادداشت منتظر: ${n(r.open)}؛ انجام‌شده: ${n(r.done)}.`}</p>
      <Lines
        empty={r.all === true ? 'هیچ یادداشتی ثبت نشده است.' : 'یادداشتی منتظر نیست.'}
        items={recs(r.items).map(
          (note) =>
            `${when(note.at)}: ${str(note.kind)} (${str(note.severity)}، ${str(note.state)})` +
            (set(note.reason) ? ` — ${str(note.reason)}` : '') +
            (num(note.done_at) !== null ? `، انجام شد در ${when(note.done_at)}` : ''),
        )}
      />
      <p>
        {(r.can_act === true
          ? '«انجام شد» زدن یادداشت کار خود شما در پنل وب است؛ دستیار آن را نمی‌زند.'
          : '«انجام شد» زدن یادداشت کار مدیر برند یا کسی است که مجوز پاسخ‌دادن را دارد، در پنل وب.') +
          ' یادداشت فقط می‌گوید یک نفر چه کاری بکند؛ چیزی به مشتری فرستاده نشده است.'}
      </p>
    </>
  );
}

function brainWork(r: Rec): ReactNode {
  return (
    <>
      <Lines
        empty={r.state === 'all' ? 'مغز هنوز کاری انجام نداده است.' : 'کاری با این وضع نیست.'}
        items={recs(r.items).map(
          (w) =>
            `${when(w.at)}: ${str(w.action)}` +
            (set(w.playbook) ? ` (${str(w.playbook)})` : '') +
            ` — ${str(w.way)}، ` +
            (set(w.responsible) ? `مسئول: ${str(w.responsible)}` : 'بدون مسئول') +
            `، ${str(w.state)}` +
            (set(w.reason) ? ` — ${str(w.reason)}` : ''),
        )}
      />
      <p>
        دوباره‌انجام‌دادن، لغو و روشن‌کردن انجام خودکار کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌کند. نتیجهٔ
        کاری که معلوم نیست هرگز خودکار تکرار نمی‌شود؛ یک نفر آن را بررسی می‌کند.
      </p>
    </>
  );
}

function scenarioTrial(t: Rec): string[] {
  const lines = [`پیام «${str(t.message)}»: ${str(t.label)}.`];
  if (t.brain_on === false) lines.push('مغز این برند اکنون خاموش یا متوقف است؛ پس در کار واقعی هیچ سناریویی پاسخ نمی‌داد.');
  if (set(t.scenario)) lines.push(`سناریو: ${str(t.scenario)}` + (set(t.level) ? ` (${str(t.level)})` : ''));
  lines.push(...strs(t.reasons));
  const also = strs(t.also);
  if (also.length > 0) lines.push(`این سناریو‌ها هم جور بودند ولی کار نمی‌کنند: ${also.join('، ')}`);
  const held = strs(t.held);
  if (typeof t.said === 'string')
    lines.push(
      `دانش برند این جواب را می‌داد: «${t.said}» ` +
        (t.draft === true ? 'و سناریو آن را پیش‌نویس می‌کرد تا یک نفر بخواند و بفرستد.' : 'ولی هیچ سناریویی آن را پیش‌نویس نمی‌کرد.'),
    );
  else if (held.length > 0) lines.push(`نگهبان جواب دانش را نگه می‌داشت: ${held.join('، ')}`);
  else lines.push(`دانش برند جواب روشنی نداشت: ${str(t.why_not)}`);
  return lines;
}

function brainScenarios(r: Rec): ReactNode {
  const steps = recs(r.steps);
  const missing = steps.filter((s) => s.ok !== true).length;
  const tried = r.tried && typeof r.tried === 'object' ? rec(r.tried) : null;
  return (
    <>
      <p>{r.ready === true ? 'مغز برند آماده است.' : `${n(missing)} مورد مانده تا مغز برند آماده شود.`}</p>
      <Lines
        items={steps.map(
          (s) =>
            `${s.ok === true ? 'آماده' : 'مانده'}: ${str(s.label)}` +
            ((num(s.want) ?? 0) >= 2 ? ` (${n(s.have)} از ${n(s.want)})` : ''),
        )}
      />
      {tried && <Lines items={scenarioTrial(tried)} />}
      <p>ساختن مغز برند و بالا بردن سناریو‌ها کار خود مدیر برند در پنل وب است؛ دستیار فقط می‌خواند و می‌آزماید، و چیزی نمی‌فرستد.</p>
    </>
  );
}

function brandKnowledge(r: Rec): ReactNode {
  const counts = Object.entries(rec(r.counts)).filter(([, v]) => positive(v));
  const asked = r.asked && typeof r.asked === 'object' ? rec(r.asked) : null;
  return (
    <>
      <p>
        {r.platform_enabled !== true
          ? 'دانش برند هنوز برای برنامه روشن نشده است.'
          : r.active === true
            ? 'دانش برند روشن است.'
            : 'دانش برند برای این برند خاموش است.'}
      </p>
      <p>
        {(counts.length > 0 ? counts.map(([k, v]) => `${k}: ${n(v)}`).join('، ') : 'هنوز موردی نیست') +
          (positive(r.review_open) ? `؛ ${n(r.review_open)} پرسش منتظر همکاران است` : '') +
          '.'}
      </p>
      {asked && (
        <>
          <p>{`پرسش «${str(asked.question)}»: ${str(asked.verdict)}.`}</p>
          <Lines items={recs(asked.items).map((k) => `${str(k.title)} ← ${str(k.body)}`)} />
        </>
      )}
      <Lines
        empty={r.state === 'all' ? 'موردی نیست.' : 'موردی با این وضع نیست.'}
        items={recs(r.items).map(
          (k) => `${str(k.title)} ← ${str(k.body)} (${str(k.state)}، ${str(k.audience)}، ${str(k.origin)})`,
        )}
      />
      <p>تأیید، ویرایش، حذف و روشن‌کردن دانش برند کار خود مدیر برند در پنل وب است؛ دستیار آن را نمی‌کند.</p>
    </>
  );
}

/** An allowed list: null is everything, empty is nothing left. */
function allowedLine(list: unknown, all: string, none: string, some: string): string {
  if (list === null || list === undefined) return all;
  const items = strs(list);
  return items.length === 0 ? none : `${some}: ${items.join('، ')}`;
}

function contactPolicy(r: Rec): ReactNode {
  const b = rec(r.brief);
  const hours = Array.isArray(b.sms_hours) ? b.sms_hours.map(num) : null;
  const start = hours?.[0] ?? null;
  const end = hours?.[1] ?? null;
  const smsLine =
    start === null || end === null
      ? 'ساعت پیامک: تعیین نشده'
      : start >= end
        ? 'ساعت پیامک: ساعتی باقی نمانده'
        : `ساعت پیامک: از ${toPersianDigits(String(start))} تا ${toPersianDigits(String(end))}`;
  const days = arr(b.closed_weekdays)
    .map(num)
    .filter((d): d is number => d !== null && d >= 0 && d < weekdayNames.length)
    .map((d) => weekdayNames[d]!);
  const dailyCap = num(b.daily_cap);
  const weeklyCap = num(b.weekly_cap);
  return (
    <>
      <p>
        {b.own === true
          ? `برند قاعدهٔ خودش را هم گذاشته است (نسخهٔ ${n(b.version)}).`
          : 'برند قاعدهٔ خودش را نگذاشته؛ قاعدهٔ برنامه برقرار است.'}
      </p>
      <Lines
        items={[
          smsLine,
          (days.length > 0 ? `روز‌های بسته: ${days.join('، ')}` : 'روز بستهٔ هفته‌ای نیست') +
            (positive(b.closed_dates) ? ` و ${n(b.closed_dates)} تاریخ بسته` : ''),
          dailyCap === null ? 'بدون سقف روزانه' : `سقف روزانهٔ هر شماره: ${n(dailyCap)} پیام`,
          weeklyCap === null ? 'بدون سقف هفتگی' : `سقف هفتگی هر شماره برای برند: ${n(weeklyCap)} پیام`,
          positive(b.gap_minutes) ? `فاصلهٔ دو پیام: دست‌کم ${n(b.gap_minutes)} دقیقه` : 'بدون فاصلهٔ کمینه',
          allowedLine(b.channels, 'کانال‌ها: همهٔ کانال‌ها', 'هیچ کانالی مجاز نمانده', 'کانال‌های مجاز'),
          allowedLine(b.purposes, 'هدف‌ها: همهٔ هدف‌ها', 'هیچ هدفی مجاز نمانده', 'هدف‌های مجاز'),
        ]}
      />
      <p>برند فقط می‌تواند سخت‌گیرانه‌تر از قاعدهٔ برنامه بنویسد. گذاشتن این قاعده‌ها با مدیر برند در پنل وب است.</p>
    </>
  );
}

const channelWord = (channel: unknown): string => (channel === 'call' ? 'تماس' : channel === 'sms' ? 'پیامک' : str(channel));

function phoneLine(r: Rec): ReactNode {
  const line = rec(r.line);
  const actions = recs(line.actions);
  const lines: ReactNode[] = [
    line.connected === true ? 'منشی تلفنی به این برند وصل است.' : 'هنوز منشی تلفنی به این برند وصل نشده است.',
    line.hub_open === true
      ? 'پلمورا درِ خود را برای منشی تلفنی باز کرده است.'
      : 'پلمورا هنوز درِ خود را برای منشی تلفنی باز نکرده است.',
    line.account_features === true
      ? 'کار‌های حساب با تلفن روشن است.'
      : 'کار‌های حساب با تلفن روشن نیست؛ روشن‌کردنش با مدیر برند در پنل وب است.',
    ...recs(line.holds).map(
      (h) => `ارسال ${channelWord(h.channel)} این برند ${h.level === 'paused' ? 'متوقف شده است' : 'کند شده است'}.`,
    ),
    positive(line.voicemails)
      ? `پیام صوتی: ${n(line.voicemails)} (منتظر متن: ${n(line.voicemails_waiting ?? 0)}).`
      : 'پیام صوتی‌ای نیست.',
  ];
  if (positive(line.actions_held))
    lines.push(
      <div key="actions">
        {`رونوشت کار‌های منشی تلفنی: ${n(line.actions_held)} ردیف؛ آخرین تغییر‌ها:`}
        <Lines
          items={actions
            .slice(0, PHONE_ACTIONS_SHOWN)
            .map((a) => `${str(a.action_type)}: ${labelOf(phoneActionStateLabels, a.to)}`)}
        />
      </div>,
    );
  return (
    <>
      <Lines items={lines} />
      <p>روشن‌کردن کار‌های حساب، پاک‌کردن شماره و علامت‌زدن شکایت کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌کند.</p>
    </>
  );
}

function phoneTeam(r: Rec): ReactNode {
  const team = rec(r.team);
  const members = recs(team.members);
  const levels = recs(team.levels);
  const version = num(team.signed_version) ?? 0;
  return (
    <>
      <Lines
        empty="هنوز کسی با نقش تلفنی در این برند نیست."
        items={members.map(
          (m) =>
            `${str(m.name)}: ${labelOf(nodeRoleLabels, m.node_role)}` +
            (set(m.position) ? `، جایگاه ${labelOf(positionLabels, m.position)}` : '') +
            (set(m.unit) ? `، واحد ${str(m.unit)}` : '') +
            (set(m.reports_to) ? `، مافوق ${str(m.reports_to)}` : ''),
        )}
      />
      {recs(team.kinds).map((k, i) => {
        const limit = (v: unknown) => (num(v) === null ? 'ننوشته' : `${n(v)} ${str(k.unit)}`.trim());
        return (
          <Lines
            key={i}
            items={[
              `${str(k.label)}: سقف برنامه ${limit(k.ceiling)}؛ سقف برند ${limit(k.floor)}`,
              ...Object.entries(rec(k.positions)).map(
                ([position, v]) => `${labelOf(positionLabels, position)} بدون پرسیدن تا ${limit(v)}`,
              ),
              `منشی هوشمند بدون پرسیدن تا ${limit(k.ai_secretary)}`,
              ...(num(k.four_eyes_above) !== null ? [`بالا‌تر از ${limit(k.four_eyes_above)} یک نفر دیگر هم باید تأیید کند`] : []),
            ]}
          />
        );
      })}
      <p>
        {levels.length > 0
          ? `مسیر تأیید: ${levels.map((l) => `${labelOf(positionLabels, l.position)} (${n(l.seconds)} ثانیه)`).join(' ← ')}`
          : 'مسیر تأیید هنوز نوشته نشده است.'}
      </p>
      <p>
        {team.key_ready === true
          ? version > 0
            ? `فهرست امضا‌شدهٔ تیم برای منشی تلفنی: نسخهٔ ${n(version)}.`
            : 'کلید امضا ساخته شده ولی هنوز فهرستی امضا نشده است.'
          : 'کلید امضای فهرست تیم هنوز ساخته نشده است؛ تا آن موقع چیزی به منشی تلفنی نمی‌رسد.'}
      </p>
      <p>
        نوشتن جایگاه‌ها، حد‌ها و مسیر تأیید کار مدیر برند در پنل وب است؛ دستیار هیچ‌کدام را نمی‌نویسد. خالی یعنی اختیاری نیست و
        صفر هم یک حد است.
      </p>
    </>
  );
}

const CLOUD_TEAM_VIEWS: Readonly<Record<string, (r: Rec) => ReactNode>> = {
  brain_status: brainStatus,
  brain_decisions: brainDecisions,
  brain_playbooks: brainPlaybooks,
  brain_approvals: brainApprovals,
  brain_notes: brainNotes,
  brain_work: brainWork,
  brain_scenarios: brainScenarios,
  brand_knowledge: brandKnowledge,
  contact_policy: contactPolicy,
  phone_line: phoneLine,
  phone_team: phoneTeam,
};

export const isCloudTeamKind = (kind: string): boolean => Object.prototype.hasOwnProperty.call(CLOUD_TEAM_VIEWS, kind);

export function CloudTeamResultView({ result }: { result: Rec }) {
  const kind = str(result.kind);
  const view = isCloudTeamKind(kind) ? CLOUD_TEAM_VIEWS[kind] : undefined;
  return view ? <>{view(result)}</> : null;
}
