// The assistant page's words for a plan: step states, its one-line outcome and its duration.
import type { AssistantPlan, PlanQuestion, PlanStep, StepState } from '../../assistant/plan';
import { toPersianDigits } from '../../widgets/format';

export type { AssistantPlan as PagePlan, PlanStep as PagePlanStep } from '../../assistant/plan';
export type { ChatMessage } from '../../core/commands.gen';

export const REQUEST_CHAR_LIMIT = 2000;

export const ASSISTANT_SUGGESTIONS = [
  'قالب‌های نصب‌شده و طرح‌های اخیر را نشان بده',
  'برای حراج پاییز یک کپشن اینستاگرام بنویس',
  'وضعیت دسته‌های کار گروهی را بگو',
] as const;

export const STEP_STATE_LABELS: Readonly<Record<string, string>> = {
  pending: 'در انتظار',
  awaiting_confirmation: 'منتظر تأیید شما',
  awaiting_review: 'منتظر بازبینی شما',
  done: 'انجام شد',
  failed: 'انجام نشد',
} satisfies Partial<Record<StepState, string>>;

export const codePoints = (text: string): number => [...text].length;

export const firstWaitingStep = (plan: AssistantPlan): PlanStep | undefined =>
  plan.steps.find((s) => s.state === 'awaiting_confirmation' || s.state === 'awaiting_review');

export const allStepsPending = (plan: AssistantPlan): boolean => plan.steps.every((s) => s.state === 'pending');

export function planSummaryLine(plan: AssistantPlan): string {
  const failed = plan.steps.find((s) => s.state === 'failed');
  if (failed) return `${plan.intent} — گام «${failed.label_fa}» انجام نشد.`;
  if (plan.finished) {
    const done = plan.steps.filter((s) => s.state === 'done').length;
    return `${plan.intent} — ${toPersianDigits(String(done))} گام انجام شد.`;
  }
  const waiting = firstWaitingStep(plan);
  if (waiting) return `${plan.intent} — منتظر تأیید «${waiting.label_fa}».`;
  return plan.intent;
}

/** The answers of the answered questions, in question order. */
export function answersFor(questions: readonly PlanQuestion[], chosen: Readonly<Record<string, string>>) {
  return questions.filter((q) => chosen[q.id] !== undefined).map((q) => ({ question: q.text, answer: chosen[q.id]! }));
}

export function formatPlanDuration(seconds: number): string {
  const t = Number.isFinite(seconds) ? seconds : 0;
  if (t < 60) return `${toPersianDigits(String(Math.max(1, Math.round(t))))} ثانیه`;
  return `${toPersianDigits(String(Math.floor(t / 60 + 0.5)))} دقیقه`;
}
