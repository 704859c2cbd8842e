// Step results about the brand book and memory, the work library, the people of the brand and
// the secretary's tasks.
import { formatDateTime } from '../widgets/format';
import { LibraryPhotoThumb } from './LibraryPhotoThumb';
import { arr, n, num, positive, rec, recs, str, strs } from './resultLabels';
import { Lines, resultStyles as styles, WithLink, type ResultView } from './resultParts';
import { briefingListLine } from '../widgets/useSecretary';

/** The onboarding answers: the values of both maps that say something. */
function profileAnswers(profile: Record<string, unknown>): string[] {
  const out: string[] = [];
  for (const map of [rec(profile.about_user), rec(profile.brand_profile)]) {
    for (const value of Object.values(map)) {
      const text =
        typeof value === 'string' ? value : typeof value === 'number' ? n(value) : Array.isArray(value) ? strs(value).join('، ') : '';
      if (text.trim() !== '') out.push(text);
    }
  }
  return out;
}

function LibraryRead({ read }: { read: Record<string, unknown> }) {
  const counts = rec(read.counts);
  const items = recs(read.items);
  return (
    <>
      <WithLink
        text={
          `کتابخانه: ${n(counts.total)} عکس؛ ${n(counts.raw)} خام، ${n(counts.selected)} نگه‌داشته، ${n(counts.rejected)} کنار گذاشته. ` +
          `${n(read.total)} عکس با این فیلتر.`
        }
        to="/library"
        label="کتابخانهٔ کار"
      />
      {items.length > 0 && (
        <div role="group" aria-label="عکس‌های کتابخانه" className={styles.grid}>
          {items.map((item, i) => {
            const name = str(item.name);
            return (
              <figure key={`${name}-${i}`} className={styles.tile}>
                <LibraryPhotoThumb name={name} />
                <figcaption dir="auto">
                  {name +
                    (str(item.product) ? ` — ${str(item.product)}` : '') +
                    (positive(item.priority) ? ` — اولویت ${n(item.priority)}` : '') +
                    (str(item.shoot) ? ` (${str(item.shoot)})` : '')}
                </figcaption>
              </figure>
            );
          })}
        </div>
      )}
    </>
  );
}

function brandLine(b: Record<string, unknown>): string {
  return (
    str(b.name) +
    (str(b.plan) ? `: ${str(b.plan)}` : '') +
    (num(b.days_left) !== null ? `، ${n(b.days_left)} روز مانده` : '') +
    (positive(b.posts_next_7_days) ? `، ${n(b.posts_next_7_days)} پست در هفتهٔ آینده` : '')
  );
}

export const brandViews: Record<string, ResultView> = {
  brand_book: (r) => {
    const gaps = arr(r.gaps).length;
    return (
      <>
        <p>{gaps === 0 ? 'دفتر برند همه‌جا پر است.' : `${n(gaps)} بخش دفتر برند هنوز خالی است.`}</p>
        <Lines items={recs(r.proposals).map((p) => `قاعدهٔ پیشنهادی (منتظر پذیرش شما): ${str(p.text)}`)} />
        <WithLink text="" to="/brand-book" label="باز کردن دفتر برند" />
      </>
    );
  },
  brand_memory: (r) => (
    <Lines
      items={recs(r.items).map((m) => str(m.text) + (m.hidden === true ? ' (پنهان)' : ''))}
      empty="چیزی مطابق در حافظهٔ برند نیست."
    />
  ),
  memory_hidden: (r) => <p>{r.hidden === true ? 'این مورد دیگر استفاده نمی‌شود.' : 'این مورد دوباره استفاده می‌شود.'}</p>,
  rule_proposed: (r) => (
    <WithLink
      text={`قاعده پیشنهاد شد و تا پذیرش شما اعمال نمی‌شود: ${str(rec(r.proposal).text)}`}
      to="/brand-book"
      label="دفتر برند ← قاعده‌ها"
    />
  ),
  fix_memory: (r) => (
    <Lines items={recs(r.items).map((f) => `${str(f.flaw)} ← ${str(f.cause)}`)} empty="هنوز اصلاحی در حافظه نیست." />
  ),
  library: (r) => <LibraryRead read={rec(r.read)} />,
  library_marked: (r) => <p>{`برچسب برای ${n(r.photos)} عکس ثبت شد. فایل‌ها دست نخورد.`}</p>,
  library_started: (r) => (
    <WithLink
      text={`ساخت برای ${n(r.photos)} عکس شروع شد و در پس‌زمینه ادامه دارد.`}
      to="/library"
      label="پیشرفت در کتابخانهٔ کار"
    />
  ),
  profile: (r) => {
    const profile = rec(r.profile);
    const answers = profileAnswers(profile);
    return (
      <>
        <WithLink
          text={
            (answers.length === 0 ? 'هنوز به پرسش‌های آشنایی جواب نداده‌اید.' : `${n(answers.length)} پاسخ آشنایی ثبت شده است.`) +
            (positive(profile.unanswered) ? ` ${n(profile.unanswered)} پرسش مانده.` : '')
          }
          to="/welcome"
          label="صفحهٔ آشنایی"
        />
        <Lines items={answers.map((a, i) => <span key={i} dir="auto">{a}</span>)} />
      </>
    );
  },
  team: (r) => (
    <Lines items={recs(r.members).map((m) => `${str(m.username)}: ${str(m.role)}`)} empty="فرد دیگری در این برند نیست." />
  ),
  access: (r) => {
    const permissions = arr(r.permissions).length;
    const humanOnly = arr(r.human_only).length;
    return (
      <>
        <p>{permissions === 0 ? 'دسترسی‌ای برای این برند خوانده نشد.' : `${n(permissions)} مجوز در این برند دارید.`}</p>
        {humanOnly > 0 && (
          <p>{`کار‌های مخصوص خود شما (دستیار انجام نمی‌دهد): ${n(humanOnly)} مورد، مثل تأیید، انتشار و مدیریت افراد.`}</p>
        )}
      </>
    );
  },
  activity: (r) => (
    <Lines
      items={recs(r.items).map(
        (a) => `${formatDateTime(a.at)}: ${str(a.who) || 'سامانه'} — ${str(a.action)} (${str(a.result)})`,
      )}
      empty="فعالیتی ثبت نشده است."
    />
  ),
  secretary: (r) => {
    const view = rec(r.view);
    const suggestions = recs(view.suggestions);
    return (
      <>
        <Lines items={strs(rec(view.briefing).lines_fa).map(briefingListLine)} />
        <p>{suggestions.length === 0 ? 'پیشنهاد تازه‌ای نیست.' : `${n(suggestions.length)} پیشنهاد باز:`}</p>
        <Lines items={suggestions.map((s) => str(s.title_fa))} />
        <p>{`${n(arr(view.today).length)} کار امروز و ${n(arr(view.later).length)} کار باز دیگر.`}</p>
      </>
    );
  },
  secretary_today: (r) => {
    const s = rec(r.summary);
    return (
      <>
        <p>{`${n(s.unread)} پیام نخوانده و ${n(s.waiting_customer)} تیکت منتظر پاسخ شماست.`}</p>
        <Lines items={[...recs(s.moments), ...recs(s.notices)].map((m) => str(m.title))} />
        <Lines items={recs(s.brands).map(brandLine)} />
        <p>متن این پیام‌ها و کار‌هایشان را فقط خود شما روی صفحهٔ منشی می‌بینید و می‌پذیرید.</p>
      </>
    );
  },
  tasks: (r) => (
    <Lines
      items={[...recs(r.today).map((t) => `امروز: ${str(t.title_fa)}`), ...recs(r.later).map((t) => str(t.title_fa))]}
      empty="کار یا یادآوری بازی نیست."
    />
  ),
  task_added: () => <p>یادداشت شد؛ در پنل «منشی» می‌بینید.</p>,
  task_done: () => <p>انجام‌شده ثبت شد.</p>,
};
