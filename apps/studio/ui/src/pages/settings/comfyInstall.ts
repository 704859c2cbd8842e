// The records and texts the studio's own ComfyUI install shares between its dialog, the repair
// banner and the updates box.
import { toPersianDigits } from '../../widgets/format';
import type {
  BuildView,
  ComfyUpdate,
  EnginesOverview,
  InstallPlan,
  InstallProgress,
  InstallRequestIn,
  LicenceVerdict,
  ReusedModel,
  SetView,
} from '../../core/commands.gen';

export type Verdict = LicenceVerdict;

/** What the install reads of an optional set and of the engines view. */
export type EngineSet = Pick<SetView, 'id' | 'title_fa' | 'place' | 'verdict' | 'installed' | 'bytes' | 'fits' | 'models'>;
export interface EnginesView {
  tier: { build?: Pick<BuildView, 'version' | 'bytes' | 'experimental'> | null };
  sets: EngineSet[];
}

/** The request the dialog sends, with every member it knows filled in. */
export type InstallRequest = Required<InstallRequestIn>;
export type { InstallPlan, InstallProgress, ReusedModel };

/** A version change: of the engine, or of one set. */
export type UpdateStep = Pick<ComfyUpdate, 'from' | 'to'>;
export type ComfyUpdates = EnginesOverview;

/** Decimal units: gigabytes with at most one decimal from 10^9 bytes up, else whole megabytes (at least 1). */
export function formatBytes(bytes: number): string {
  if (bytes >= 1e9) return `${toPersianDigits(String(Math.round(bytes / 1e8) / 10))} گیگابایت`;
  return `${toPersianDigits(String(Math.max(1, Math.round(bytes / 1e6))))} مگابایت`;
}

export const INSTALL_STEPS: Record<string, string> = {
  comfyui: 'دانلود ComfyUI',
  extract: 'باز کردن ComfyUI',
  models: 'دانلود مدل',
  nodes: 'دانلود بستهٔ گره',
  pip: 'نصب بستهٔ پایتون',
  repair: 'تعمیر موتور (نصب PyTorch)',
  test: 'آزمون',
};

export const REPAIR_STEPS: Record<string, string> = { repair: 'نصب PyTorch', test: 'آزمون روشن شدن' };

export const REUSE_SOURCES: Record<string, string> = {
  huggingface: 'پوشهٔ مدل‌های دانلود‌شده',
  ollama: 'Ollama',
  hermes: 'پوشهٔ مدل‌های Hermes',
};

export const DUTY_TEXTS: Record<string, string> = {
  review_outputs: 'هر خروجی را پیش از انتشار بازبینی می‌کنم (استودیو همیشه پیش از ارسال تأیید مرا می‌گیرد)',
  ai_disclosure: 'هرجا قانون بخواهد می‌گویم تصویر با هوش مصنوعی ساخته یا ویرایش شده است',
  attribution: 'اگر خود مدل را به کسی بدهم، اطلاعیهٔ مجوزش را همراهش می‌گذارم',
};
