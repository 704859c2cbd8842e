// The files a folder install could not take, each with what stops it in words a designer can act
// on, as the install's final event names them.
import { errorText } from '../../core/errors';
import type { LibraryNotTaken } from '../../core/commands.gen';
import page from '../../style/page.module.css';
import { formatCount } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';

export type { LibraryNotTaken };

const MODE_NAMES: Readonly<Record<string, string>> = {
  cmyk: 'CMYK',
  lab: 'Lab',
  bitmap: 'بیت‌مپ (سیاه و سفید)',
  indexed: 'رنگ‌های شماره‌دار (Indexed)',
  duotone: 'دوتُن (Duotone)',
  multichannel: 'چندکاناله (Multichannel)',
};

/** Why the install could not take the file. */
export function notTakenText(n: Pick<LibraryNotTaken, 'reason' | 'detail' | 'error'>): string {
  switch (n.reason) {
    case 'colour_mode': {
      const mode = MODE_NAMES[n.detail ?? ''] ?? `شمارهٔ ${n.detail ?? '؟'}`;
      return `حالت رنگ این فایل ${mode} است و قالب فقط از فایل‌های RGB و خاکستری ساخته می‌شود؛ در برنامهٔ طراحی نسخه‌ای RGB از آن ذخیره کنید و در همین پوشه بگذارید تا آن نسخه قالب شود.`;
    }
    case 'depth':
      return `این فایل ${formatCount(Number(n.detail) || 0)} بیتی است و قالب فقط از فایل‌های ۸ و ۱۶ بیتی ساخته می‌شود؛ نسخه‌ای ۸ یا ۱۶ بیتی از آن ذخیره کنید و در همین پوشه بگذارید.`;
    case 'recorded_failed':
      return 'نصب خط فرمان (shelvane) این فایل را در اجرای پیشین ناموفق ثبت کرده است و نصب پوشه آن را دوباره امتحان نمی‌کند؛ فایل را تنها در همین صفحه باز کنید تا ببینید چه چیزی مانع است.';
    case 'not_found':
      return 'این فایل دیگر در پوشه نیست؛ پس از خوانده شدن فهرست پوشه جابه‌جا یا پاک شده است.';
    case 'unreachable':
      return 'پوشه‌ای در مسیر این فایل اکنون برای استودیو باز نمی‌شود؛ دسترسی آن را درست کنید تا نصب بعدی آن را بردارد.';
    case 'no_engine':
      return 'موتور عکس استودیو روی این رایانه پیدا نشد؛ وضعیت رایانه را بررسی کنید و دوباره نصب کنید.';
    case 'stopped':
      return `نصب پیش از رسیدن به این فایل با خطا متوقف شد؛ دوباره نصب کنید.${n.error ? ` (${errorText(n.error)})` : ''}`;
    default:
      return n.error ? `قالب از این فایل ساخته نشد: ${errorText(n.error)}` : 'قالب از این فایل ساخته نشد.';
  }
}

/** The list under the install's counts; nothing while none is named. */
export function NotTakenList({ files }: { files: readonly LibraryNotTaken[] | undefined }) {
  if (!files || files.length === 0) return null;
  return (
    <div>
      <p>{formatCount(files.length)} فایل نصب نشد:</p>
      <ul aria-label="فایل‌هایی که نصب نشدند">
        {files.map((f) => (
          <li key={f.rel_path}>
            <Ltr path>{f.rel_path}</Ltr>: <span className={page.hint}>{notTakenText(f)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
