// Batches made from a pasted product table: the records the native batch commands answer, the
// table text read into columns and rows, the "{column}" placeholders of a recipe, and the lines the
// page shows about a batch and its run.
import type { ErrorRecord } from '../../core/errorTypes';
import { normalizeError } from '../../core/errors';
import { codePointCount } from '../../widgets/codePoints';
import { formatCount } from '../../widgets/format';

import type {
  BatchItem,
  BatchProgress as BatchProgressRecord,
  BatchRecipe,
  BatchSummary,
  ImportTable,
  QueueBatchReply as QueueAnswer,
} from '../../core/commands.gen';

export type { BatchItem, BatchRecipe, BatchSummary, QueueAnswer };

export interface RunEntry {
  done: number;
  failed: number;
  total: number;
}

export const defaultBatchRecipe = (batchId: string): BatchRecipe => ({
  batch_id: batchId,
  project_id: '',
  network: '',
  format: '',
  image_folder: '',
  image_slot: '',
  slot_texts: {},
  caption_template: '',
  title_template: '{name}',
  counter: 0,
});

export const batchStateLabels: Readonly<Record<string, string>> = {
  pending: 'آمادهٔ اجرا',
  running: 'در حال اجرا',
  done: 'اجرا شد',
  canceled: 'لغو شد',
  interrupted: 'نیمه‌کاره ماند',
  failed: 'اجرا نشد',
};

/** The state's label; a batch with a live progress entry is running whatever its row says. */
export const batchStateLabel = (status: string, live: boolean): string =>
  live ? batchStateLabels.running! : (batchStateLabels[status] ?? status);

/** A batch's progress event as the page reads it: a known state, and the error normalised. */
export type BatchProgress = Omit<BatchProgressRecord, 'state' | 'error'> & {
  state: 'running' | 'done' | 'canceled' | 'failed';
  error: ErrorRecord | null;
};
export type ProductTable = ImportTable;

/** A table pasted from a spreadsheet: TAB-separated cells, the first line the column names. */
export function parseProductTable(text: string): ProductTable | null {
  const lines = text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== '');
  if (lines.length < 2) return null;
  const split = (line: string) => line.split('\t').map((cell) => cell.trim());
  const columns = split(lines[0]!);
  const rows = lines.slice(1).map((line) => {
    const cells = split(line);
    while (cells.length > columns.length && cells[cells.length - 1] === '') cells.pop();
    return cells;
  });
  return { columns, rows };
}

export const imageColumnNames: readonly string[] = ['عکس', 'تصویر', 'image', 'photo', 'picture'];

/** The first column after the name column whose name says it holds the photos. */
export function proposedImageColumn(columns: readonly string[]): string | null {
  return columns.slice(1).find((c) => imageColumnNames.includes(c.trim().toLowerCase())) ?? null;
}

/** The trimmed keys between "{" and the next "}" (no braces inside), in order. */
export function placeholderKeys(template: string): string[] {
  return [...template.matchAll(/\{([^{}]*)\}/g)].map((m) => m[1]!.trim());
}

export function fillPlaceholders(template: string, item: Pick<BatchItem, 'name' | 'cells'>): string {
  return template
    .replace(/\{([^{}]*)\}/g, (_, raw: string) => {
      const key = raw.trim();
      if (key === 'name') return item.name;
      return Object.prototype.hasOwnProperty.call(item.cells, key) ? item.cells[key]! : '';
    })
    .trim();
}

export function unknownPlaceholders(template: string, columns: readonly string[]): string[] {
  return [...new Set(placeholderKeys(template).filter((k) => k !== 'name' && !columns.includes(k)))];
}

/** The batch's columns that some item has as a cell, in column order. */
export function usedColumns(columns: readonly string[], items: readonly BatchItem[]): string[] {
  return columns.filter((c) => items.some((i) => Object.prototype.hasOwnProperty.call(i.cells, c)));
}

/** Every placeholder of the recipe's templates that names no column. */
export function recipeUnknownPlaceholders(recipe: BatchRecipe, columns: readonly string[]): string[] {
  const all = [...Object.values(recipe.slot_texts), recipe.caption_template, recipe.title_template];
  return [...new Set(all.flatMap((t) => unknownPlaceholders(t, columns)))];
}

const sameRecipe = (a: BatchRecipe, b: BatchRecipe): boolean => {
  const keys = (r: BatchRecipe) => JSON.stringify(Object.entries(r.slot_texts).sort(([x], [y]) => (x < y ? -1 : 1)));
  return (
    a.project_id === b.project_id &&
    a.network === b.network &&
    a.format === b.format &&
    a.image_folder === b.image_folder &&
    a.image_slot === b.image_slot &&
    a.caption_template === b.caption_template &&
    a.title_template === b.title_template &&
    keys(a) === keys(b)
  );
};

/** Whether the draft differs from the stored recipe (or the default when none is stored). */
export const recipeDirty = (draft: BatchRecipe, stored: BatchRecipe | null): boolean =>
  !sameRecipe(draft, stored ?? defaultBatchRecipe(draft.batch_id));

/** Whether the draft can be saved: a project and a format, known placeholders, and the photo's place when items have photos. */
export function recipeSavable(draft: BatchRecipe, columns: readonly string[], items: readonly BatchItem[]): boolean {
  if (!draft.project_id || !draft.format) return false;
  if (recipeUnknownPlaceholders(draft, columns).length > 0) return false;
  if (items.some((i) => i.image_path) && (!draft.image_slot || !draft.image_folder)) return false;
  return true;
}

/** The draft with a slot's text set; an empty text removes the slot's entry. */
export function withSlotText(draft: BatchRecipe, slot: string, text: string): BatchRecipe {
  const slot_texts = { ...draft.slot_texts };
  if (text === '') delete slot_texts[slot];
  else slot_texts[slot] = text;
  return { ...draft, slot_texts };
}

/** A "batch-progress" payload, or null for anything else. */
export function parseBatchProgress(v: unknown): BatchProgress | null {
  if (!v || typeof v !== 'object') return null;
  const p = v as Record<string, unknown>;
  const id = p.batch_id;
  if (typeof id !== 'string' || id.length < 1 || id.length > 100) return null;
  if (p.state !== 'running' && p.state !== 'done' && p.state !== 'canceled' && p.state !== 'failed') return null;
  const whole = (n: unknown): n is number => typeof n === 'number' && Number.isInteger(n) && n >= 0;
  if (!whole(p.done) || !whole(p.failed) || !whole(p.total)) return null;
  let error: ErrorRecord | null = null;
  if (p.error !== null && p.error !== undefined) {
    if (typeof p.error !== 'object') return null;
    error = normalizeError(p.error);
  }
  return { batch_id: id, state: p.state, done: p.done, failed: p.failed, total: p.total, error };
}

/** "{state}، {n} کالا، {done} ساخته‌شده" with the failed and queued counts when above 0. */
export function batchListLine(b: BatchSummary, live: boolean): string {
  let line = `${batchStateLabel(b.status, live)}، ${formatCount(b.item_count)} کالا، ${formatCount(b.done_count)} ساخته‌شده`;
  if (b.failed_count > 0) line += `، ${formatCount(b.failed_count)} خطا`;
  if (b.queued_count > 0) line += `، ${formatCount(b.queued_count)} در صف`;
  return line;
}

export const runDoneLine = (done: number, failed: number): string =>
  `اجرای دسته تمام شد: ${formatCount(done)} تصویر ساخته شد${failed > 0 ? `، ${formatCount(failed)} کالا خطا داشت` : ''}.`;

export const runProgressLine = (e: RunEntry): string =>
  `${formatCount(e.done + e.failed)} از ${formatCount(e.total)} کالا انجام شد${e.failed > 0 ? ` (${formatCount(e.failed)} خطا)` : ''}`;

export const queueNotice = (queued: number): string =>
  queued > 0
    ? `${formatCount(queued)} کالا به صف محلی اضافه شد. ارسال به پلمورا از صفحهٔ صف و با تأیید شما انجام می‌شود.`
    : 'کالای تازه‌ای به صف اضافه نشد.';

export const pageSummary = (count: number, open: string | null): string =>
  open !== null ? `${formatCount(count)} دسته؛ دستهٔ باز: ${open}` : `${formatCount(count)} دسته؛ دسته‌ای باز نیست`;

/** The last part of a path ("—" for none). */
export const pathTail = (path: string | null | undefined): string => (path ? (path.split(/[\\/]/).filter(Boolean).pop() ?? path) : '—');

/** The sample hint of a text slot: its limit, then what the sample item's text fills to. */
export function sampleHint(template: string, sample: Pick<BatchItem, 'name' | 'cells'> | null, maxChars: number | null | undefined) {
  const limit = maxChars ? `حداکثر ${formatCount(maxChars)} نویسه. ` : '';
  if (!sample || template === '') return { text: limit, tooLong: false };
  const filled = fillPlaceholders(template, sample);
  return {
    text: `${limit}نمونه برای «${sample.name}»: ${filled === '' ? '—' : filled}`,
    tooLong: !!maxChars && codePointCount(filled) > maxChars,
  };
}

export const itemStatusText = (item: BatchItem, running: boolean, errorText: (code: string) => string): string => {
  if (item.post_id) return 'در صف';
  if (item.status === 'done') return 'ساخته شد';
  if (item.status === 'failed') return `خطا: ${errorText(item.error_code ?? '')}`;
  return running ? 'در نوبت' : 'در انتظار';
};
