// What a step asks the person to confirm: each argument of its call under a Persian label, its value
// as a person reads it (a day as a Solar Hijri date, a yes/no as a word, a number in Persian digits,
// a template by its title where an earlier step listed it, an account by its handle, a project by
// its title, a network and a format by their Persian names, a list as its items). A value whose
// name cannot be read stays as it is.
import { useAppIfAny } from '../core/AppProvider';
import { callCommand } from '../core/bridge';
import { useLoad } from '../core/useLoad';
import look from '../style/page.module.css';
import { formatCount, formatDateTime, persianDate, toPersianDigits } from '../widgets/format';
import { ltrPath } from '../widgets/isolate';
import { referencedStep, referencedText, type PlanStep } from './plan';
import { formatLabel, formatWord, labelOf, postKindLabels, rec, recs, str } from './resultLabels';

/** The label of each argument name the assistant's tools take. */
export const ARG_LABELS: Readonly<Record<string, string>> = {
  about: 'دربارهٔ',
  account_ids: 'حساب‌ها',
  accounts: 'حساب‌ها',
  action: 'کار صفحه',
  add_tag: 'برچسب افزوده',
  after: 'پس از',
  all: 'همه',
  answer: 'پاسخ',
  answers: 'پاسخ‌ها',
  args: 'ورودی‌ها',
  ask: 'پرسش',
  assignee: 'مسئول',
  assignee_kind: 'نوع مسئول',
  assumption: 'فرض',
  assumptions: 'فرض‌ها',
  attempt: 'تلاش',
  backdrop: 'پس‌زمینه',
  batch_id: 'دسته',
  body: 'متن',
  brief: 'خلاصهٔ سفارش',
  by: 'بر اساس',
  campaign: 'کمپین',
  caption: 'کپشن',
  category: 'دسته‌بندی',
  color: 'رنگ',
  colors: 'رنگ‌ها',
  comfy_dir: 'پوشهٔ ComfyUI',
  competitor_id: 'رقیب',
  count: 'تعداد',
  days: 'روز‌ها',
  detail: 'جزئیات',
  details: 'جزئیات',
  due_date: 'موعد',
  due_time: 'ساعت موعد',
  est_seconds: 'زمان تخمینی',
  fact: 'نکته',
  from_step: 'از گام',
  field: 'خانهٔ صفحه',
  files: 'پرونده‌ها',
  folder: 'پوشه',
  for_each: 'برای هر',
  format: 'قالب انتشار',
  from: 'از',
  h: 'ارتفاع',
  hidden: 'پنهان',
  horizon_days: 'بازهٔ روز‌ها',
  id: 'شناسه',
  in_stock: 'موجود',
  intent: 'هدف',
  into: 'به',
  job_id: 'کار',
  kind: 'نوع',
  kinds: 'نوع‌ها',
  label_fa: 'عنوان',
  lesson: 'درس',
  limit: 'حداکثر',
  marks: 'نشان‌ها',
  min_priority: 'کمترین اولویت',
  name: 'نام',
  needs_confirmation: 'نیاز به تأیید',
  network: 'شبکه',
  note: 'یادداشت',
  notes: 'یادداشت‌ها',
  object_id: 'مورد',
  object_type: 'نوع مورد',
  old_price: 'قیمت پیشین',
  only_actions: 'فقط کار‌ها',
  options: 'گزینه‌ها',
  per_product: 'برای هر محصول',
  photo: 'عکس',
  photo_step: 'گام عکس',
  points: 'نقطه‌ها',
  price: 'قیمت',
  priority: 'اولویت',
  product: 'محصول',
  product_id: 'محصول',
  product_ids: 'محصولات',
  project_id: 'پروژه',
  prompt: 'شرح تصویر',
  query: 'جست‌وجو',
  question: 'پرسش',
  questions: 'پرسش‌ها',
  recipe_id: 'دستور کار',
  remove_tag: 'برچسب برداشته',
  runs_on: 'اجرا روی',
  scenario: 'سناریو',
  schedule: 'زمان انتشار',
  scope: 'دامنه',
  session_id: 'جلسه',
  shoot: 'عکاسی',
  size: 'اندازه',
  slot: 'جای متن',
  source_url: 'نشانی منبع',
  stage: 'مرحله',
  state: 'وضعیت',
  status: 'وضعیت',
  steps: 'گام‌ها',
  style_id: 'سبک',
  subject: 'موضوع',
  summary: 'خلاصه',
  tag: 'برچسب',
  template_id: 'قالب',
  templates: 'قالب‌ها',
  text: 'متن',
  texts: 'متن‌ها',
  title: 'عنوان',
  title_fa: 'عنوان',
  to: 'به',
  tool: 'ابزار',
  url: 'نشانی',
  value: 'مقدار',
  w: 'پهنا',
  who: 'چه کسی',
  x: 'x',
  y: 'y',
};

const DAY = /^\d{4}-\d{2}-\d{2}$/;
const INSTANT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;

/** The names the values of a call are read by, beside those the plan's results give. */
export interface ArgNames {
  /** The handle of each account of the brand, by account id. */
  accounts: ReadonlyMap<string, string>;
  /** The title of each template project, by project id. */
  projects: ReadonlyMap<string, string>;
}
const NO_NAMES: ArgNames = { accounts: new Map(), projects: new Map() };

/** The title an earlier step's result gives an id under `idKey` (a listing, or one record), if any. */
function titleFromSteps(idKey: string, id: string, steps: readonly PlanStep[]): string | null {
  for (const s of steps) {
    const result = rec(s.result);
    for (const item of [result, ...recs(result.items)]) {
      if (str(item[idKey]) === id && str(item.title_fa) !== '') return str(item.title_fa);
    }
  }
  return null;
}

const ACCOUNT_KEYS = new Set(['account_ids', 'accounts', 'account_id']);
// Paths keep their parts in order inside the value's line (a Persian folder name among them).
const PATH_KEYS = new Set(['folder', 'photo', 'files', 'comfy_dir', 'rel_path']);

/** Whether the value holds, at any depth, the key `key`. */
function holdsKey(value: unknown, key: string): boolean {
  if (Array.isArray(value)) return value.some((v) => holdsKey(v, key));
  if (!value || typeof value !== 'object') return false;
  return Object.entries(value as Record<string, unknown>).some(([k, v]) => k === key || holdsKey(v, key));
}

/**
 * The handles of the selected brand's accounts and, when the call names a project, the titles of the
 * template projects (read once the call is shown). A failed read leaves the ids as they are.
 */
function useArgNames(args: unknown): ArgNames {
  const brand = useAppIfAny()?.selectedBrand ?? null;
  const wantsProjects = holdsKey(args, 'project_id');
  const projects = useLoad(() => callCommand('template_projects'), [], { enabled: wantsProjects }).value;
  const accounts = new Map<string, string>();
  for (const a of Array.isArray(brand?.accounts) ? brand.accounts : []) if (a.label) accounts.set(a.id, a.label);
  const titles = new Map<string, string>();
  for (const p of Array.isArray(projects) ? projects : []) if (p.title_fa) titles.set(p.project_id, p.title_fa);
  return { accounts, projects: titles };
}

/** An argument that will take an earlier step's result, while that result is not here yet. */
function pendingSource(value: object, steps: readonly PlanStep[]): string | null {
  const found = referencedStep(value, steps);
  if (!found) return null;
  const { index, step: source } = found;
  const named = `نتیجهٔ گام ${toPersianDigits(String(index + 1))} «${source.label_fa}»`;
  return source.state === 'done' ? named : `${named}، پس از انجام آن`;
}

/** One argument's value as a person reads it. */
export function argValueText(key: string, value: unknown, steps: readonly PlanStep[] = [], names: ArgNames = NO_NAMES): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'boolean') return value ? 'بله' : 'خیر';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return '—';
    return Number.isInteger(value) ? formatCount(value) : toPersianDigits(String(value)).replace('.', '٫');
  }
  if (typeof value === 'string') {
    if (value === '') return value;
    if (key === 'template_id' || key === 'templates') return titleFromSteps('template_id', value, steps) ?? value;
    if (key === 'project_id') return titleFromSteps('project_id', value, steps) ?? names.projects.get(value) ?? value;
    if (ACCOUNT_KEYS.has(key)) return names.accounts.get(value) ?? value;
    if (key === 'network') return formatLabel(value);
    if (key === 'format') return value.includes('/') ? formatLabel(value) : formatWord(value);
    if (PATH_KEYS.has(key)) return ltrPath(value);
    if (key === 'kind' && Object.prototype.hasOwnProperty.call(postKindLabels, value)) return postKindLabels[value]!;
    if (DAY.test(value)) return persianDate(value);
    if (INSTANT.test(value)) {
      const t = Date.parse(value);
      if (Number.isFinite(t)) return formatDateTime(t / 1000);
    }
    return value;
  }
  if (Array.isArray(value)) {
    if (value.length === 0) return '—';
    return value.map((v) => argValueText(key, v, steps, names)).join('، ');
  }
  if (typeof value === 'object') {
    const source = pendingSource(value, steps);
    if (source) return source;
    return Object.entries(value as Record<string, unknown>)
      .map(([k, v]) => `${argLabel(k)}: ${argValueText(k, v, steps, names)}`)
      .join('؛ ');
  }
  return String(value);
}

/** The Persian label of an argument name; a name the table lacks is shown as it is. */
export const argLabel = (key: string): string => labelOf(ARG_LABELS, key);

/**
 * The call a step asks to confirm, one line per argument. An argument that takes an earlier step's
 * text shows that text, with the step it came from, once the plan holds it.
 */
export function StepArgs({ args, steps = [] }: { args: unknown; steps?: readonly PlanStep[] }) {
  const names = useArgNames(args);
  if (args === undefined || args === null) return null;
  const entries =
    typeof args === 'object' && !Array.isArray(args) ? Object.entries(args as Record<string, unknown>) : [['', args] as const];
  if (entries.length === 0) return null;
  return (
    <dl aria-label="آنچه تأیید می‌کنید">
      {entries.map(([key, value]) => {
        const taken = referencedText(value, steps);
        return (
          <div key={key}>
            {key && <dt>{argLabel(key)}</dt>}
            {taken ? (
              <>
                <dd dir="auto" style={{ whiteSpace: 'pre-wrap' }}>
                  {taken.text}
                </dd>
                <dd className={look.hint}>{`از نتیجهٔ ${taken.from}`}</dd>
              </>
            ) : (
              <dd dir="auto" style={{ whiteSpace: 'pre-wrap' }}>
                {argValueText(key, value, steps, names)}
              </dd>
            )}
          </div>
        );
      })}
    </dl>
  );
}
