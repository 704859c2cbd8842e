// Step results about the brand's account (what is left of its plan, its files, a support draft),
// and the short follow-up texts of the results that have no view of their own.
import { storageNotice } from '../pages/wallet/BrandDetails';
import { formatCount, formatDate } from '../widgets/format';
import { arr, n, num, str } from './resultLabels';
import { Lines, WithLink, resultStyles as styles, type ResultView } from './resultParts';

const dollars = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 2 });
const MIB = 1048576;

/** One row of what is left: [name, unit, remaining or null, renews_at or null]. */
export function creditLine(row: unknown): string {
  const [name, unit, remaining, renews] = arr(row);
  const left = num(remaining);
  const amount =
    left === null
      ? 'بدون سقف'
      : unit === 'usd_n'
        ? `${dollars.format(left / 1e9)} دلار مانده`
        : unit === 'bytes'
          ? `${formatCount(Math.floor(left / MIB))} مگابایت مانده`
          : `${n(left)} مانده`;
  const renewal = num(renews) !== null ? `؛ نو شدن ${formatDate(renews)}` : '';
  return `${str(name)}: ${amount}${renewal}`;
}

export const accountViews: Record<string, ResultView> = {
  credit_left: (r) => {
    const rows = arr(r.items);
    return (
      <>
        <Lines items={rows.map(creditLine)} empty="این برند هنوز پلنی ندارد که مانده‌اش خوانده شود." />
        <WithLink text="" to="/wallet" label="خرید و تمدید در صفحهٔ خودش" />
      </>
    );
  },
  ticket_draft: (r) => {
    const draft = { subject: str(r.subject), body: str(r.body), ticket_kind: str(r.ticket_kind) };
    return (
      <>
        <p dir="auto">
          <strong>{draft.subject}</strong>
        </p>
        <p dir="auto" className={styles.keep}>
          {draft.body}
        </p>
        <WithLink
          text="این متن هنوز فرستاده نشده است. در صفحهٔ پشتیبانی می‌خوانید، هر جایش را که لازم است درست می‌کنید و خودتان می‌فرستید."
          to="/support"
          label="باز کردن در پشتیبانی"
          state={{ ticketDraft: draft }}
        />
      </>
    );
  },
  storage_space: (r) => {
    const objects = num(r.objects) ?? 0;
    const notice = storageNotice({
      objects,
      read_only: r.read_only === true,
      phase: str(r.phase),
      days_left: num(r.days_left),
      delete_at: num(r.delete_at),
    });
    return (
      <>
        <p>{objects === 0 ? 'این برند هنوز فایلی ندارد.' : `${formatCount(objects)} فایل`}</p>
        {notice && (
          <p role={notice.tone === 'bad' ? 'alert' : 'status'} data-tone={notice.tone}>
            {notice.text}
          </p>
        )}
        <WithLink text="" to="/wallet" label="فایل‌های برند در صفحهٔ خودش" />
      </>
    );
  },
};

type FollowUp = { text: string; label: string; to: string };
const inSettings = (text: string): FollowUp => ({ text, label: 'تنظیمات', to: '/settings' });
const inPhotoStudio = (text: string): FollowUp => ({ text, label: 'استودیوی عکس', to: '/photo-studio' });
const inLessons = (text: string): FollowUp => ({ text, label: 'آموزش', to: '/learn' });

/** Results with no view of their own: a sentence, and the page where the person carries on. */
export const toolFollowUps: Readonly<Record<string, FollowUp>> = {
  photo_prompt: inPhotoStudio('توضیح پس‌زمینه نوشته شد.'),
  photo_fix: inPhotoStudio('تشخیص ایراد آماده شد؛ بررسی و شروع اصلاح با شماست.'),
  image_engines: inSettings('وضعیت موتور‌های تصویر خوانده شد؛ انتخاب و مجوز‌ها در تنظیمات با شماست.'),
  comfy: inSettings('وضعیت ComfyUI این رایانه خوانده شد؛ انتخاب و راه‌اندازی با شماست.'),
  comfy_updates: inSettings('به‌روزرسانی‌ها و مدل‌های پیشنهادی خوانده شد؛ انجامشان با شماست.'),
  local_ai: inSettings('وضعیت بینایی و حذف پس‌زمینهٔ این رایانه خوانده شد.'),
  setup: { text: 'چک‌لیست راه‌اندازی خوانده شد؛ انتخاب و آماده‌سازی با شماست.', label: 'راه‌اندازی', to: '/setup' },
  models: inSettings('مدل‌ها و اتصال‌های برند خوانده شد.'),
  account: inSettings('نقش و سهمیهٔ برند خوانده شد.'),
  make_status: { text: 'وضعیت ساخت خوانده شد.', label: 'کار گروهی', to: '/catalog' },
  tutorial: inLessons('درس‌های آموزش خوانده شد.'),
  lesson: inLessons('یک درس آموزش آماده است؛ با «شروع درس» گام‌هایش را روی صفحهٔ واقعی دنبال کنید.'),
};
