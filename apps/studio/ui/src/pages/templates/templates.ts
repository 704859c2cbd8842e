// The templates page's records, labels and pure rules: filtering, download events, percentages.
import { normalizeError, type ErrorRecord } from '../../core/errors';
import type { PublishProgress, TemplateDownloadEvent, TemplateStoreRow as TemplateItem } from '../../core/commands.gen';
import { formatCount } from '../../widgets/format';

export type {
  LibraryProgress,
  PublishProgress,
  TemplateProjectSummary as ProjectSummary,
  TemplateStoreRow as TemplateItem,
  TemplateStoreView as TemplateList,
} from '../../core/commands.gen';

export const STAGES = ['connecting', 'source', 'reference', 'installing', 'done', 'failed', 'canceled'] as const;
export type Stage = (typeof STAGES)[number];

/** A "template-download" event as the page reads it: a known stage, and the error normalised. */
export type DownloadEvent = Omit<TemplateDownloadEvent, 'stage' | 'error'> & { stage: Stage; error: ErrorRecord | null };

export interface JobEntry {
  jobId: string | null;
  stage: Stage;
  done: number;
  total: number;
}

export const FORMAT_LABELS: Readonly<Record<string, string>> = {
  post_4x5: 'پست ۴:۵',
  post_1x1: 'پست مربع',
  story_9x16: 'استوری',
  carousel_cover: 'جلد کاروسل',
  carousel_page: 'صفحهٔ کاروسل',
  pin_2x3: 'پین ۲:۳',
  web_cover: 'کاور وب',
};
export const formatLabel = (key: string) => FORMAT_LABELS[key] ?? 'قالب‌بندی دیگر';

export const TAG_LABELS: Readonly<Record<string, string>> = {
  fashion: 'پوشاک',
  food: 'غذا',
  beauty: 'زیبایی',
  home: 'خانه و دکور',
  travel: 'سفر',
  tech: 'فناوری',
  health: 'سلامت',
  business: 'کسب‌وکار',
  nowruz: 'نوروز',
  yalda: 'یلدا',
  black_friday: 'بلک فرایدی',
  christmas: 'کریسمس',
  valentine: 'ولنتاین',
  autumn: 'پاییز',
  winter: 'زمستان',
  spring: 'بهار',
  summer: 'تابستان',
  sale: 'حراج',
};
export const tagLabel = (tag: string) => TAG_LABELS[tag] ?? tag;

const STAGE_LABELS: Readonly<Record<string, string>> = {
  connecting: 'آماده‌سازی دریافت',
  source: 'دریافت فایل اصلی',
  reference: 'دریافت تصویر مرجع',
  installing: 'بررسی و نصب',
};
export const stageLabel = (stage: string) => STAGE_LABELS[stage] ?? STAGE_LABELS.connecting!;

const sizeFormat = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 });
export const sizeText = (bytes: number) => `${sizeFormat.format(bytes / 1048576)} مگابایت`;
export const revisionText = (n: number) => `نسخهٔ ${formatCount(n)}`;

/** done/total as a percentage within 0..100; 0 when total is not positive. */
export function percent(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, (done / total) * 100));
}
export const percentText = (p: number) => `${formatCount(Math.trunc(p))}٪`;

const isId = (v: unknown): v is string => typeof v === 'string' && v.length >= 1 && v.length <= 100;
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

/** A "template-download" payload, or null when it is not one. */
export function readDownloadEvent(payload: unknown): DownloadEvent | null {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (!isId(p.job_id) || !isId(p.template_id) || !isCount(p.done) || !isCount(p.total)) return null;
  if (typeof p.stage !== 'string' || !(STAGES as readonly string[]).includes(p.stage)) return null;
  if (p.error !== null && p.error !== undefined && (typeof p.error !== 'object' || Array.isArray(p.error))) return null;
  return {
    job_id: p.job_id,
    template_id: p.template_id,
    stage: p.stage as Stage,
    done: p.done,
    total: p.total,
    error: p.error ? normalizeError(p.error) : null,
  };
}

export type DownloadOutcome = { kind: 'ignore' } | { kind: 'progress'; entry: JobEntry } | { kind: Extract<Stage, 'done' | 'failed' | 'canceled'>; error: ErrorRecord | null };

/** What an event does to the template's job entry. */
export function applyDownloadEvent(entry: JobEntry | undefined, e: DownloadEvent): DownloadOutcome {
  if (!entry || (entry.jobId !== null && entry.jobId !== e.job_id)) return { kind: 'ignore' };
  if (e.stage === 'done' || e.stage === 'failed' || e.stage === 'canceled') return { kind: e.stage, error: e.error };
  return { kind: 'progress', entry: { jobId: e.job_id, stage: e.stage, done: e.done, total: e.total } };
}

export interface Filters {
  format: string;
  suggestedOnly: boolean;
  search: string;
}

/** The format keys found in the items, in order of first appearance. */
export function formatKeys(items: readonly TemplateItem[]): string[] {
  const keys: string[] = [];
  for (const item of items) for (const f of item.formats ?? []) if (!keys.includes(f)) keys.push(f);
  return keys;
}

export function matchesFilters(item: TemplateItem, f: Filters): boolean {
  if (f.format !== 'all' && !(item.formats ?? []).includes(f.format)) return false;
  if (f.suggestedOnly && !item.suggested) return false;
  const trimmed = f.search.trim();
  if (trimmed === '') return true;
  const lower = trimmed.toLowerCase();
  if (item.title_fa.toLowerCase().includes(lower) || (item.name ?? '').toLowerCase().includes(lower)) return true;
  return (item.tags ?? []).some((t) => tagLabel(t).includes(trimmed));
}

/** The state line of a card. */
export function stateLine(item: TemplateItem): string {
  if (item.library) return 'در کتابخانهٔ قالب‌های همین رایانه است؛ با یک کلیک برای این برند آماده می‌شود.';
  if (item.local) return 'روی همین رایانه گزینش و نصب شده است.';
  if (item.state === 'available') return 'روی این دستگاه نصب نیست.';
  const installed = item.installed_revision;
  if (item.state === 'update')
    return installed == null ? 'نسخهٔ تازه‌تری آماده است.' : `نسخهٔ تازه‌تری آماده است؛ نسخهٔ ${formatCount(installed)} روی این دستگاه نصب است.`;
  return `روی این دستگاه نصب است${installed == null ? '' : ` (نسخهٔ ${formatCount(installed)})`}.`;
}

export const PUBLISH_START: PublishProgress = {
  done: 0,
  total: 0,
  current: null,
  published: [],
  already: 0,
  removed: [],
  failed: [],
  finished: false,
  error: null,
};

/** The running publish's counter: never above the total. */
export const publishCounter = (p: Pick<PublishProgress, 'done' | 'total'>) => `${formatCount(Math.min(p.done + 1, p.total))} از ${formatCount(p.total)}`;

export function publishSummary(p: PublishProgress): string {
  let text = `${formatCount(p.published.length)} قالب منتشر شد؛ ${formatCount(p.already)} قالب از قبل در پلمورا بود`;
  if (p.removed.length > 0) text += `؛ ${formatCount(p.removed.length)} قالب که در پلمورا حذف شده بود از این رایانه هم برداشته شد`;
  if (p.failed.length > 0) text += `؛ ${formatCount(p.failed.length)} قالب منتشر نشد.`;
  return text;
}
