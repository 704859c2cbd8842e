// What a step asks the person to confirm: each argument of its call under a Persian label, its value
// as a person reads it (a day as a Solar Hijri date, a yes/no as a word, a number in Persian digits,
// a template by its title where an earlier step listed it, a list as its items).
import look from '../style/page.module.css';
import { formatCount, formatDateTime, persianDate, toPersianDigits } from '../widgets/format';
import { referencedStep, referencedText, type PlanStep } from './plan';
import { formatLabel, labelOf, postKindLabels, rec, recs, str } from './resultLabels';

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

/** The title an earlier step's result gives a template id (a listing of templates), if any. */
function templateTitle(id: string, steps: readonly PlanStep[]): string | null {
  for (const s of steps) {
    for (const item of recs(rec(s.result).items)) {
      if (str(item.template_id) === id && str(item.title_fa) !== '') return str(item.title_fa);
    }
  }
  return null;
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
export function argValueText(key: string, value: unknown, steps: readonly PlanStep[] = []): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'boolean') return value ? 'بله' : 'خیر';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return '—';
    return Number.isInteger(value) ? formatCount(value) : toPersianDigits(String(value)).replace('.', '٫');
  }
  if (typeof value === 'string') {
    if ((key === 'template_id' || key === 'templates') && value !== '') return templateTitle(value, steps) ?? value;
    if (key === 'kind' && Object.prototype.hasOwnProperty.call(postKindLabels, value)) return postKindLabels[value]!;
    if (key === 'format' && value.includes('/')) return formatLabel(value);
    if (DAY.test(value)) return persianDate(value);
    if (INSTANT.test(value)) {
      const t = Date.parse(value);
      if (Number.isFinite(t)) return formatDateTime(t / 1000);
    }
    return value;
  }
  if (Array.isArray(value)) {
    if (value.length === 0) return '—';
    return value.map((v) => argValueText(key, v, steps)).join('، ');
  }
  if (typeof value === 'object') {
    const source = pendingSource(value, steps);
    if (source) return source;
    return Object.entries(value as Record<string, unknown>)
      .map(([k, v]) => `${argLabel(k)}: ${argValueText(k, v, steps)}`)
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
                {argValueText(key, value, steps)}
              </dd>
            )}
          </div>
        );
      })}
    </dl>
  );
}
