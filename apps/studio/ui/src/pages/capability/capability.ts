// The Persian texts of the capability report: feature names, verdict statuses and reasons, and the
// size formatter, shared by the pages that show verdicts.
import type { Verdict } from '../../core/commands.gen';
import { toPersianDigits } from '../../widgets/format';

export type { CapabilityReply, EngineState, GpuInfo, ServiceStatus, Verdict } from '../../core/commands.gen';

export const featureLabels: Readonly<Record<string, string>> = {
  app: 'خود برنامه',
  direct_post: 'پست مستقیم (برش و خروجی JPEG)',
  render_psd: 'ساخت تصویر از قالب PSD',
  background_removal: 'حذف پس‌زمینه روی همین رایانه',
  local_vision: 'توصیف عکس محصول روی همین رایانه',
  documents: 'خواندن سند و جدول محصول',
  llm: 'دستیار متن (مدل زبانی)',
  ai_image: 'ساخت تصویر با هوش مصنوعی روی همین رایانه',
};

export const verdictStatusLabels: Readonly<Record<string, string>> = {
  available: 'فعال',
  slow: 'کند',
  busy: 'مشغول',
  unavailable: 'غیرفعال',
};

export const providerLabels: Readonly<Record<string, string>> = {
  comfyui: 'ComfyUI',
  llm_local: 'مدل زبانی محلی',
  llm_gateway: 'درگاه مدل زبانی پلمورا',
};

export const serviceLabels: Readonly<Record<string, string>> = {
  comfyui: 'ComfyUI (هوش تصویر)',
  llm_local: 'مدل زبانی محلی',
};

export const engineLabels: Readonly<Record<string, string>> = {
  lumara: 'Lumara',
  dravel: 'Dravel',
  ostiq: 'Ostiq',
  merrow: 'Merrow',
};

/** The table's text for the id, or the id itself. */
export const labelOf = (table: Readonly<Record<string, string>>, id: string): string => table[id] ?? id;

const sizeFormat = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 });

export function formatMegabytes(value: unknown): string {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n <= 0) return 'نامشخص';
  if (n < 1024) return `${sizeFormat.format(n)} مگابایت`;
  return `${sizeFormat.format(n / 1024)} گیگابایت`;
}

export function verdictReasonText(verdict: Pick<Verdict, 'reason' | 'params'>): string {
  const p = verdict.params ?? {};
  const num = (name: string) => toPersianDigits(p[name] ?? '');
  const size = (name: string) => formatMegabytes(p[name]);
  switch (verdict.reason) {
    case null:
    case undefined:
      return '';
    case 'feature.not_ready':
      return 'هنوز آماده نیست؛ در حال ساخت است.';
    case 'os.too_old':
      return p.have
        ? `لینوکس این رایانه قدیمی است (ساخت ${num('have')}؛ دست‌کم ${num('need')} لازم است).`
        : 'نسخهٔ لینوکس این رایانه سنجیده نشد.';
    case 'cpu.insufficient':
      return `پردازنده ${num('have')} هسته دارد؛ دست‌کم ${num('need')} هسته لازم است.`;
    case 'ram.insufficient':
      return `حافظهٔ رم ${size('have_mb')} است؛ دست‌کم ${size('need_mb')} لازم است.`;
    case 'disk.insufficient':
      return `فضای خالی دیسک کافی نیست؛ دست‌کم ${size('need_mb')} لازم است.`;
    case 'webview2.missing':
      return 'بخش نمایش صفحه‌ها روی این رایانه نصب نیست؛ استودیو را دوباره نصب کنید.';
    case 'engine.missing':
      return `موتور ${labelOf(engineLabels, p.engine ?? '')} روی این رایانه پیدا نشد.`;
    case 'engine.version_mismatch':
      return `نسخهٔ ${labelOf(engineLabels, p.engine ?? '')} (${p.found ?? ''}) با نسخهٔ پشتیبانی‌شده (${p.pinned ?? ''}) یکی نیست.`;
    case 'provider.unreachable': {
      const names = (p.provider ?? '')
        .split(',')
        .filter((part) => part !== '')
        .map((part) => labelOf(providerLabels, part));
      return `${names.join(' یا ')} در دسترس نیست.`;
    }
    case 'gpu.insufficient':
      return `کارت گرافیک NVIDIA با دست‌کم ${size('need_mb')} حافظه لازم است (این رایانه: ${size('have_mb')}).`;
    case 'gpu.busy':
      return `گرافیک الان در اختیار برنامهٔ دیگری (مثل مدل متنی) است: ${size('free_mb')} آزاد است و ${size('need_mb')} لازم است. برنامهٔ دیگر را خودکار نمی‌بندیم.`;
    case 'ram.below_recommended':
      return `کار می‌کند ولی ممکن است کند باشد؛ رم پیشنهادی ${size('need_mb')} است.`;
    case 'gpu.cpu_only':
      return 'بدون شتاب‌دهندهٔ گرافیک انجام می‌شود و کند‌تر است.';
    case 'gpu.below_recommended':
      return `کار می‌کند ولی کند‌تر؛ حافظهٔ گرافیک پیشنهادی ${size('need_mb')} است.`;
    default:
      return 'این قابلیت روی این رایانه در دسترس نیست.';
  }
}
