// The setup checklist as the setup page reads it, and the page's rules that need no window: which
// stages and items a mode shows, what is sent, the draft kept per mode, sizes and connection lines.
import { toPersianDigits } from '../../widgets/format';

import type {
  ItemView as ChecklistItem,
  LocalFeatureView as LocalFeature,
  ScenarioView2 as Scenario,
  SetupView as Checklist,
  StageView as Stage,
  Where,
} from '../../core/commands.gen';

export type { ChecklistItem, Checklist, LocalFeature, Scenario, Stage, Where };

export type Mode = 'main' | 'advanced';

export interface Draft {
  step: number | null;
  choices: Record<string, boolean>;
  scenarios: Record<string, string>;
}

export const statusBadges: Readonly<Record<string, string>> = {
  done: 'انجام شده',
  todo: 'مانده',
  unavailable: 'روی این رایانه ممکن نیست',
  after_sign_in: 'پس از ورود',
  not_needed: 'لازم نیست',
  info: 'راهنما',
};

export const kindLabels: Readonly<Record<string, string>> = { required: 'لازم', recommended: 'پیشنهادی', optional: 'دلخواه' };

/** The local-AI feature an item belongs to. */
export const itemFeature = (id: string): string | null =>
  id === 'local_cutout' ? 'cutout' : id === 'local_vision' ? 'vision' : null;

const digits = (n: number) => toPersianDigits(String(n));
export { digits as persianNumber };

const sizeNumber = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 });

export function formatSize(bytes: number): string {
  if (bytes >= 1_000_000_000) return `${sizeNumber.format(bytes / 1_000_000_000)} گیگابایت`;
  return `${sizeNumber.format(Math.max(1, Math.round(bytes / 1_000_000)))} مگابایت`;
}

/** Stages of the view, or one per group when the view has none. */
export function allStages(view: Checklist): Stage[] {
  if (Array.isArray(view.stages) && view.stages.length > 0) return view.stages;
  return (view.groups ?? []).map((g) => ({ id: g.id, title: g.title, lead: '', groups: [g.id], scenarios: [], chosen: null, advanced: false }));
}

export const modeStages = (view: Checklist, mode: Mode): Stage[] =>
  allStages(view).filter((s) => !!s.advanced === (mode === 'advanced'));

export const stageOfItem = (stages: readonly Stage[], item: Pick<ChecklistItem, 'group'>): number =>
  stages.findIndex((s) => s.groups.includes(item.group));

export const visibleItems = (view: Checklist, stages: readonly Stage[]): ChecklistItem[] =>
  (view.items ?? []).filter((item) => stageOfItem(stages, item) >= 0);

/** The status shown: before sign-in the sign-in is still to do and the brand follows it. */
export function shownStatus(item: ChecklistItem, signedIn: boolean): string {
  if (!signedIn && item.id === 'sign_in' && item.status === 'done') return 'todo';
  if (!signedIn && item.id === 'brand' && item.status === 'todo') return 'after_sign_in';
  return item.status;
}

export function isTicked(item: ChecklistItem, choices: Readonly<Record<string, boolean>>): boolean {
  if (item.kind === 'required') return true;
  if (item.status === 'unavailable') return false;
  return choices[item.id] ?? item.chosen;
}

/** What a mode sends: the choices of its items and the scenarios of its stages, nothing else. */
export function sentChoices(view: Checklist, stages: readonly Stage[], draft: Draft) {
  const choices: Record<string, boolean> = {};
  for (const item of visibleItems(view, stages))
    choices[item.id] = item.kind === 'required' || (draft.choices[item.id] ?? item.chosen);
  const scenarios: Record<string, string> = {};
  for (const stage of stages) {
    const s = draft.scenarios[stage.id];
    if (s !== undefined) scenarios[stage.id] = s;
  }
  return { choices, scenarios };
}

export const emptyDraft = (): Draft => ({ step: null, choices: {}, scenarios: {} });
export const draftKey = (mode: Mode) => `studio.setup.draft:${mode}`;

export function readDraft(mode: Mode): Draft {
  try {
    const parsed: unknown = JSON.parse(window.sessionStorage.getItem(draftKey(mode)) ?? 'null');
    if (!parsed || typeof parsed !== 'object') return emptyDraft();
    const d = parsed as Partial<Draft>;
    const isRecord = (v: unknown): v is Record<string, never> => !!v && typeof v === 'object' && !Array.isArray(v);
    return {
      step: typeof d.step === 'number' && Number.isInteger(d.step) && d.step >= 0 ? d.step : null,
      choices: isRecord(d.choices) ? d.choices : {},
      scenarios: isRecord(d.scenarios) ? d.scenarios : {},
    };
  } catch {
    return emptyDraft();
  }
}

export function writeDraft(mode: Mode, draft: Draft): void {
  try {
    window.sessionStorage.setItem(draftKey(mode), JSON.stringify(draft));
  } catch {
    // a full or refused storage only loses the draft
  }
}

export function dropDraft(mode: Mode): void {
  try {
    window.sessionStorage.removeItem(draftKey(mode));
  } catch {
    // as above
  }
}

/** The path quoted for a POSIX shell: inside double quotes only these four characters need a backslash. */
export const shellQuoted = (path: string) => `"${path.replace(/[\\"$`]/g, (c) => `\\${c}`)}"`;

export function connectionLines(path: string): { name: string; line: string }[] {
  return [
    { name: 'Claude Code', line: `claude mcp add pelmora-studio -- ${shellQuoted(path)}` },
    { name: 'Codex', line: `codex mcp add pelmora-studio -- ${shellQuoted(path)}` },
    { name: 'Hermes یا هر دستیار دیگر (تنظیم دستی)', line: JSON.stringify({ command: path, args: [] }) },
  ];
}

export function nextPlace(signedIn: boolean, hasBrand: boolean): string {
  if (!signedIn) return '/login';
  return hasBrand ? '/dashboard' : '/brand-select';
}

/** The summary the assistant reads of the page. */
export function pageSummaryText(
  view: Checklist | null,
  stages: readonly Stage[],
  step: number,
  draft: Draft,
  signedIn: boolean,
): string {
  if (!view) return 'راه‌اندازی: در حال خواندن چک‌لیست.';
  const place =
    step >= stages.length ? 'جمع‌بندی' : `مرحلهٔ ${digits(step + 1)} از ${digits(stages.length)}: ${stages[step]!.title}`;
  const scenarios = stages
    .filter((s) => s.scenarios.length > 0)
    .map((s) => `${s.title}: ${s.scenarios.find((sc) => sc.id === draft.scenarios[s.id])?.title ?? '—'}`)
    .join('؛ ');
  const items = visibleItems(view, stages)
    .map((item) => {
      const badge = statusBadges[shownStatus(item, signedIn)] ?? item.status;
      return `${item.title}: ${badge}${isTicked(item, draft.choices) ? '، انتخاب‌شده' : ''}`;
    })
    .join('؛ ');
  return `راه‌اندازی چندمرحله‌ای (نسخهٔ ${digits(view.version)})، ${place}. سناریو‌ها: ${scenarios}. موارد: ${items}. انتخاب و آماده‌سازی کار خود کاربر است.`;
}
