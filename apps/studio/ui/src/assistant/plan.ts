// The assistant's plan as the native side answers it, and the words the dock shows for it.
import { toPersianDigits } from '../widgets/format';
import type { PageContextRecord } from './pageContext';
import type { PlanView as AssistantPlan, StepResult, StepView as PlanStep } from '../core/commands.gen';

export type StepState = 'pending' | 'awaiting_confirmation' | 'awaiting_review' | 'page' | 'done' | 'failed';

export type {
  PageAction as PageStepAction,
  PlanView as AssistantPlan,
  Question as PlanQuestion,
  StepResult,
  StepView as PlanStep,
} from '../core/commands.gen';

export const STEP_BADGES: Readonly<Record<string, string>> = {
  pending: 'در نوبت',
  awaiting_confirmation: 'منتظر تأیید شما',
  awaiting_review: 'منتظر بازبینی شما',
  page: 'روی صفحه',
  done: 'انجام شد',
  failed: 'انجام نشد',
} satisfies Record<StepState, string>;

/** The step's label, naming the page's own field or button when the page has it. */
export function stepLabel(step: PlanStep, page: PageContextRecord | null): string {
  const action = step.action;
  if (action?.kind === 'press') {
    const found = page?.actions?.find((a) => a.id === action.action);
    if (found) return `زدن «${found.label}»`;
  } else if (action?.kind === 'fill') {
    const found = page?.fields?.find((f) => f.id === action.field);
    if (found) return `پر کردن «${found.label}»`;
  }
  return step.label_fa;
}

const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const digits = (n: unknown): string => toPersianDigits(String(typeof n === 'number' && Number.isFinite(n) ? n : 0));
const count = (list: unknown): string => digits(Array.isArray(list) ? list.length : 0);
const positive = (n: unknown): boolean => typeof n === 'number' && n > 0;

type Summary = (r: Record<string, unknown>) => string;

const SUMMARIES: Record<string, Summary> = {
  web_page: (r) => {
    const title = text(record(r.page).title);
    return title ? `خوانده شد: «${title}»` : 'صفحه خوانده شد';
  },
  public_read: (r) => {
    const title = text(record(r.read).title);
    return title ? `خوانده شد: «${title}»` : 'خوانده شد';
  },
  research: (r) => {
    const research = record(r.research);
    return `${count(research.competitors)} رقیب و ${count(research.findings)} یافته`;
  },
  finding_kept: () => 'یافته نگه داشته شد',
  secretary_today: () => 'خبر‌های امروز منشی خوانده شد',
  ticket_draft: () => 'پیش‌نویس درخواست به پشتیبانی آماده شد؛ فرستاده نشده',
  storage_space: (r) => `وضع ${digits(r.objects)} فایل برند خوانده شد`,
  credit_left: (r) => `مانده از ${count(r.items)} وعدهٔ پلن خوانده شد`,
  brain_status: (r) =>
    (r.held === true
      ? 'وضع مغز خوانده شد؛ مدیر برنامه آن را روی «فقط پیشنهاد» نگه داشته است'
      : 'وضع مغز تصمیم‌گیر خوانده شد') +
    (positive(r.notes_open) ? `؛ ${digits(r.notes_open)} یادداشت منتظر یک نفر است` : ''),
  brain_notes: (r) => `${count(r.items)} یادداشت مغز خوانده شد؛ چیزی به مشتری فرستاده نشده`,
  brain_scenarios: (r) => {
    if (r.tried) return 'یک پیام نمونه آزموده شد؛ چیزی نوشته یا فرستاده نشد';
    if (r.ready === true) return 'آمادگی مغز خوانده شد؛ مغز آماده است';
    const steps = Array.isArray(r.steps) ? r.steps : [];
    return `آمادگی مغز خوانده شد؛ ${digits(steps.filter((s) => record(s).ok !== true).length)} مورد مانده است`;
  },
  brand_knowledge: (r) => `${count(r.items)} مورد از دانش برند خوانده شد؛ چیزی تغییر نکرد`,
  brain_work: (r) => `${count(r.items)} کار مغز خوانده شد؛ چیزی تغییر نکرد`,
  contact_policy: (r) =>
    record(r.brief).own
      ? 'قاعدهٔ تماس برند (با قاعدهٔ خود برند) خوانده شد'
      : 'قاعدهٔ تماس برنامه برای برند خوانده شد',
  brain_playbooks: (r) => `${count(r.items)} کتابچهٔ مغز خوانده شد؛ چیزی تغییر نکرد`,
  phone_line: (r) =>
    record(r.line).connected
      ? 'وضع منشی تلفنی خوانده شد؛ چیزی تغییر نکرد'
      : 'وضع منشی تلفنی خوانده شد؛ هنوز به برند وصل نیست',
  phone_team: (r) => `تیم تلفنی خوانده شد (${count(record(r.team).members)} نفر)؛ چیزی تغییر نکرد`,
  brain_approvals: (r) => `${count(r.items)} مورد از صف تأیید مغز خوانده شد؛ چیزی فرستاده نشده`,
  brain_decisions: (r) => `${count(r.items)} تصمیم مغز خوانده شد؛ چیزی فرستاده نشده`,
  insights: (r) => `آمار ${count(r.items)} حساب`,
  comfy_choices: (r) => `${count(r.installs)} ComfyUI پیدا شد؛ یکی را بگویید`,
  search_results: (r) => `${count(r.hits)} نتیجه برای «${text(r.query)}»`,
  web_pages: (r) => {
    const pages = Array.isArray(r.pages) ? r.pages : [];
    return `${digits(pages.filter((p) => record(p).page).length)} صفحه خوانده شد`;
  },
  site_facts: (r) => `${count(record(r.view).rows)} مورد از سایت پیدا شد`,
  contact_saved: (r) => {
    const written = Array.isArray(r.written) ? r.written.filter((w): w is string => typeof w === 'string') : [];
    if (written.length === 0) return 'چیزی در دفتر برند نوشته نشد';
    const parts = [written.includes('logo') && 'لوگو', written.includes('colors') && 'رنگ‌ها'].filter(
      (p): p is string => !!p,
    );
    return (
      'ذخیره شد' +
      (parts.length ? `؛ ${parts.join(' و ')} هم برای برند گذاشته شد` : '') +
      (written.includes('logo_failed') ? '؛ لوگوی سایت خوانده نشد' : '')
    );
  },
};

/**
 * A step's result as the result readers take it: its kind and its members, each read and checked
 * where it is shown (a result written by an older native side may lack some).
 */
export type ResultRecord = { kind: string; [member: string]: unknown };

export const resultRecord = (result: StepResult | ResultRecord): ResultRecord => ({ ...result });

/** The one-line summary of a done step's result; empty for the kinds that have none. */
export function resultSummary(result: StepResult | ResultRecord | null | undefined): string {
  if (!result || typeof result.kind !== 'string') return '';
  const summary = SUMMARIES[result.kind];
  return summary ? summary(resultRecord(result)) : '';
}

/** Whether the plan has a step that changes data and is done. */
export const wroteSomething = (plan: AssistantPlan): boolean => plan.steps.some((s) => s.writes && s.state === 'done');

/** The template projects the plan's finished writing steps named, each once. */
export function changedProjects(plan: AssistantPlan): string[] {
  const ids = new Set<string>();
  for (const s of plan.steps) {
    const id = record(s.args).project_id;
    if (s.writes && s.state === 'done' && typeof id === 'string' && id !== '') ids.add(id);
  }
  return [...ids];
}

/** An argument that takes an earlier step's text, shown as that text and the step it came from. */
export interface ReferencedText {
  text: string;
  /** The step as the plan lists it: its place (from 1, Persian digits) and its label. */
  from: string;
}

/**
 * The step an argument of the form {"from_step": id} names, with its place in the plan (from 0).
 * Null for any other value, and for an id no step of the plan has.
 */
export function referencedStep(value: unknown, steps: readonly PlanStep[]): { index: number; step: PlanStep } | null {
  const ref = record(value);
  if (Object.keys(ref).length !== 1 || typeof ref.from_step !== 'string') return null;
  const index = steps.findIndex((s) => s.id === ref.from_step);
  return index < 0 ? null : { index, step: steps[index]! };
}

/**
 * The text an argument of the form {"from_step": id} stands for: the caption the named earlier
 * step wrote, once that step is done. Null for any other value, and while that text is not here
 * (the step not done, or its result holds no text), so the reference itself is shown instead.
 */
export function referencedText(value: unknown, steps: readonly PlanStep[]): ReferencedText | null {
  const found = referencedStep(value, steps);
  if (!found) return null;
  const { index, step: source } = found;
  if (source.state !== 'done' || source.result?.kind !== 'caption') return null;
  const written = source.result.text;
  if (typeof written !== 'string') return null;
  return { text: written, from: `گام ${digits(index + 1)} «${source.label_fa}»` };
}
