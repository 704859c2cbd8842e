// A fix plan as the page reads it, the remake it leads to, and the verdict on the remade picture.
import type { FixMemoryEntry, FixPlan, PlacementIn, RemakeIn } from '../../core/commands.gen';
import type { Mark } from './marks';

export type { FixPlan, Question as FixQuestion } from '../../core/commands.gen';

export const fixActions = ['edit', 'regenerate', 'recut', 'recompose', 'color'] as const;
export type FixAction = (typeof fixActions)[number];

export const actionLabels: Readonly<Record<FixAction, string>> = {
  edit: 'اصلاح همان بخش پس‌زمینه',
  regenerate: 'ساخت دوبارهٔ کل پس‌زمینه',
  recut: 'برش دوبارهٔ محصول',
  recompose: 'چیدن دوبارهٔ محصول',
  color: 'رنگ ساده پشت محصول',
};

export const isFixAction = (a: string): a is FixAction => (fixActions as readonly string[]).includes(a);

/** The plan in the answer, or null when it is not one. */
export function readFixPlan(value: unknown): FixPlan | null {
  if (typeof value !== 'object' || value === null) return null;
  const p = value as Partial<FixPlan>;
  if (typeof p.session_id !== 'string' || typeof p.attempt !== 'number' || !Array.isArray(p.questions)) return null;
  return p as FixPlan;
}

export type Placement = PlacementIn;

export interface RemakeChoices {
  marks: Mark[];
  note: string;
  color: string;
  placement: Placement;
  consent: boolean;
}

/** What the ready plan asks the person before it can run: a colour, a placement or consent;
 * null when it can run. */
export function whyRemakeWaits(plan: FixPlan, c: RemakeChoices): string | null {
  if (!isFixAction(plan.action)) return 'این برنامه اقدام درستی ندارد؛ دوباره تشخیص بدهید.';
  if (plan.action === 'color' && !/^#[0-9a-fA-F]{6}$/.test(c.color)) return 'رنگ پس‌زمینه را درست بنویسید.';
  if ((plan.action === 'edit' || plan.action === 'regenerate') && !plan.prompt.trim()) return 'برنامه توضیحی برای پس‌زمینه ندارد.';
  if (plan.action === 'recut' && plan.recut_needs_consent && !c.consent) return 'برای برش در سرویس ابری، رضایت فرستادن عکس محصول را تأیید کنید.';
  if (plan.action === 'recompose' && !(c.placement.scale >= 0.3 && c.placement.scale <= 1)) return 'اندازهٔ محصول را درست کنید.';
  return null;
}

/** The remake request of a ready plan: its action, prompt and strength, with the plan itself as the
 * new attempt's diagnosis. */
export function remakeFromPlan(plan: FixPlan, c: RemakeChoices): RemakeIn | null {
  if (!isFixAction(plan.action)) return null;
  const base: RemakeIn = {
    session_id: plan.session_id,
    from: plan.attempt,
    kind: plan.action,
    prompt: '',
    prompt_user: c.note.trim(),
    keep_seed: plan.keep_seed,
    marks: [],
    strength: plan.strength,
    consent: false,
    diagnosis: plan,
  };
  switch (plan.action) {
    case 'edit':
      return { ...base, prompt: plan.prompt, marks: c.marks };
    case 'regenerate':
      return { ...base, prompt: plan.prompt };
    case 'recut':
      return { ...base, engine: plan.recut_engine, consent: plan.recut_needs_consent && c.consent };
    case 'recompose':
      return { ...base, placement: c.placement };
    default:
      return { ...base, color: c.color };
  }
}

/** The stages a remake shows, by its action. */
export function remakeStages(action: string): ('cutout' | 'backdrop' | 'edit' | 'compose')[] {
  if (action === 'edit') return ['edit', 'compose'];
  if (action === 'regenerate') return ['backdrop', 'compose'];
  if (action === 'recut') return ['cutout', 'compose'];
  return ['compose'];
}

export const FEEDBACK_MAX = 500;

export type FixLesson = FixMemoryEntry;

export const causeTitles: Readonly<Record<string, string>> = {
  product_cutout: 'برش محصول',
  backdrop_content: 'محتوای پس‌زمینه',
  backdrop_light: 'نور',
  backdrop_colour: 'رنگ',
  placement: 'جا و اندازه',
  image_fault: 'خطای تصویر',
};

export const outcomeTitles: Readonly<Record<string, string>> = {
  kept: 'جواب داد',
  rejected: 'جواب نداد',
  pending: 'هنوز نظری داده نشده',
};

/** A lesson as one line: what was wrong, what was done and how it ended. */
export function lessonLine(l: FixLesson): string {
  const cause = causeTitles[l.cause] ?? l.cause;
  const action = isFixAction(l.action) ? actionLabels[l.action] : l.action;
  const outcome = outcomeTitles[l.outcome] ?? l.outcome;
  const flaw = l.flaw.trim() ? `«${l.flaw.trim()}» — ` : '';
  return `${flaw}${cause}؛ ${action}؛ ${outcome}${l.origin === 'synced' ? ' (از رایانهٔ دیگری از برند)' : ''}`;
}
