// Catalogue making (step 3 of the group making page): the make job's records as the native side
// reports them, the labels of its steps, results and notes, the templates a kind may use, the
// request a run sends, and the lines the page and the assistant read.
import { errorText, normalizeError } from '../../core/errors';
import { formatDuration } from '../../widgets/elapsed';
import { formatCount, persianDateText, toPersianDigits, UNKNOWN } from '../../widgets/format';
import { gpuHeldCode } from '../../widgets/gpu/gpu';
import type { ScenarioChoice } from '../../widgets/scenario';
import type {
  BackdropPlan2 as BackdropInfo,
  MakeFailure,
  MakeItemResult as MakeResult,
  MakeProgress as MakeStatus,
  MakeStep,
  ProductionJobSummary as PendingJob,
  RecipeEntry as Recipe,
  StyleOption as BackdropStyle,
  TemplateStoreRow as MakeTemplate,
} from '../../core/commands.gen';

export type { BackdropInfo, BackdropStyle, MakeFailure, MakeResult, MakeStatus, MakeStep, MakeTemplate, PendingJob, Recipe };

export const RECIPE_NAME_LIMIT = 80;

/** A recipe's line in the choice. */
export function recipeOption(r: Recipe): string {
  if (!r.runnable) return `${r.title_fa} — هنوز در این صفحه اجرا نمی‌شود`;
  return r.owner !== 'builtin' && r.runs > 0 ? `${r.title_fa} (${formatCount(r.runs)} بار)` : r.title_fa;
}

export const KINDS = ['post', 'story', 'carousel', 'article'] as const;
export type Kind = (typeof KINDS)[number];
export const DEFAULT_KINDS: readonly Kind[] = ['post', 'story'];
/** The kinds a template is chosen for. */
export const TEMPLATE_KINDS = ['post', 'story'] as const;
export type TemplateKind = (typeof TEMPLATE_KINDS)[number];

export const postKindLabels: Readonly<Record<Kind, string>> = {
  post: 'پست',
  story: 'استوری',
  carousel: 'کاروسل',
  article: 'مطلب سایت',
};

const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);
const labelOf = <T extends string, V = string>(table: Readonly<Record<T, V>>, key: string): V | undefined =>
  hasOwn(table, key) ? table[key as T] : undefined;

export const templateFormatsByKind: Readonly<Record<TemplateKind, readonly string[]>> = {
  post: ['post_4x5', 'post_1x1', 'carousel_page'],
  story: ['story_9x16', 'post_4x5', 'post_1x1'],
};

/** The offered templates (installed or in the library) that suit the kind; story's own size first. */
export function templatesForKind(items: readonly MakeTemplate[], kind: TemplateKind): MakeTemplate[] {
  const wanted = templateFormatsByKind[kind];
  const offered = items.filter((t) => (t.state !== 'available' || t.library === true) && (t.formats ?? []).some((f) => wanted.includes(f)));
  if (kind !== 'story') return offered;
  const own = (t: MakeTemplate) => (t.formats ?? []).includes('story_9x16');
  return [...offered.filter(own), ...offered.filter((t) => !own(t))];
}

/** How many templates the picker lists before "show all". */
export const TEMPLATE_PAGE = 12;

/** The picker's tiles: the matching templates, the first 12 unless all are shown, plus the chosen beyond. */
export function listedTemplates(templates: readonly MakeTemplate[], chosen: readonly string[], search: string, all: boolean) {
  const text = search.trim();
  const matching = text === '' ? [...templates] : templates.filter((t) => t.title_fa.includes(text));
  const listed = all ? matching : matching.filter((t, i) => i < TEMPLATE_PAGE || chosen.includes(t.template_id));
  return { matching, listed, more: !all && matching.length > TEMPLATE_PAGE };
}

export function pickerTitle(label: string, chosen: number): string {
  if (chosen === 0) return `${label}: خودکار`;
  return `${label}: ${formatCount(chosen)} قالب انتخاب شده${chosen > 1 ? '، به نوبت برای محصولات' : ''}`;
}

/** A kind of the request is the base kind or a story series step ("story:teaser"). */
const requestKind = /^(post|story|article|carousel|story:[a-z_]{1,20})$/;
export const baseKind = (kind: string): string => kind.split(':')[0]!;

export interface MakeSettings {
  notes: string;
  scenario?: ScenarioChoice | null;
  schedule: boolean;
  consent: boolean;
  aiBackdrop: boolean;
  styleId: string | null;
  perProduct: boolean;
  templates: Readonly<Record<string, readonly string[]>>;
}

/** The `request` of `catalog_make_start` for these products and kinds. */
export function makeRequest(productIds: readonly string[], kinds: readonly string[], s: MakeSettings) {
  const templates = chosenTemplates(kinds, s.templates);
  return {
    product_ids: [...productIds],
    kinds: [...kinds],
    notes: s.notes,
    schedule: s.schedule,
    consent: s.consent,
    scenario: s.scenario ?? null,
    backdrop: s.aiBackdrop ? { style_id: s.styleId, per_product: s.perProduct } : null,
    templates,
  };
}

/** The templates of the kinds chosen that have some: what a run and a saved recipe carry. */
export function chosenTemplates(kinds: readonly string[], templates: Readonly<Record<string, readonly string[]>>): Record<string, string[]> {
  const bases = new Set(kinds.map(baseKind));
  const out: Record<string, string[]> = {};
  for (const k of TEMPLATE_KINDS) {
    const list = templates[k] ?? [];
    if (bases.has(k) && list.length > 0) out[k] = [...list];
  }
  return out;
}

/** The `recipe` of `recipe_save` for the step's settings. */
export function recipeRecord(name: string, kinds: readonly string[], s: MakeSettings) {
  return {
    title_fa: name.trim(),
    kinds: [...kinds],
    scenario: s.scenario?.id ?? null,
    answers: s.scenario?.answers ?? {},
    templates: chosenTemplates(kinds, s.templates),
    backdrop: s.aiBackdrop ? { style_id: s.styleId, per_product: s.perProduct } : null,
    schedule: s.schedule,
    notes: s.notes,
  };
}

/** The status a run shows from its start until its first report. */
export const startedStatus = (jobId: string, total: number, now: number, carried?: PendingJob): MakeStatus => ({
  job_id: jobId,
  state: 'running',
  done: carried?.done ?? 0,
  total,
  current: null,
  results: [],
  calendar: 'off',
  step: null,
  started_at: now,
  stopping: false,
  text_calls: carried?.text_calls ?? 0,
});

export const isMaking = (s: MakeStatus | null): boolean => s !== null && s.state === 'running';

/** Why "make" cannot start (the first reason that applies), or the empty text. */
export function makeBlock(selected: number, kinds: number, aiBackdrop: boolean, info: BackdropInfo | null, scenarioReady = true): string {
  if (selected === 0) return 'دست‌کم یک محصول انتخاب کنید.';
  if (kinds === 0) return 'دست‌کم یک نوع خروجی انتخاب کنید.';
  if (!scenarioReady) return 'به پرسش‌های سناریو پاسخ دهید.';
  if (aiBackdrop && !info?.style_id) return 'یک سبک پس‌زمینه انتخاب کنید.';
  return '';
}

/** The failures that the local text model's hold on the card caused: what a retry makes again. */
export function gpuRetry(results: readonly MakeResult[]): { productIds: string[]; kinds: string[] } | null {
  const held = results.filter((r) => r.state === 'failed' && normalizeError(r.error).code === gpuHeldCode);
  if (held.length === 0) return null;
  const productIds = [...new Set(held.map((r) => r.product_id))];
  // A carousel's role ("carousel:cta") names a page of one output, not a kind a request may ask for.
  const kinds = [...new Set(held.map((r) => (requestKind.test(r.kind) ? r.kind : baseKind(r.kind))))];
  return { productIds, kinds };
}

export const formatElapsed = (seconds: number): string => formatDuration(Math.round(Number.isFinite(seconds) ? seconds : 0));

const withService = (service: string, text: string) => (service ? text : '');

export function makeStepLabel(step: MakeStep): string {
  const s = step.service;
  switch (step.code) {
    case 'calendar':
      return 'خواندن روز‌های خالی تقویم برند از پلمورا';
    case 'template':
      return `آماده کردن قالب${withService(s, ` «${s}»`)}`;
    case 'write':
      return `نوشتن متن‌های قالب${withService(s, ` با ${s}`)}`;
    case 'cutout':
      return `جدا کردن پس‌زمینهٔ عکس ${formatCount(step.n)} از ${formatCount(step.of)}${withService(s, ` در ${s}`)}`;
    case 'picture':
      return 'چیدن عکس و متن در قالب و ساخت تصویر روی همین رایانه';
    case 'photo':
      return `ساخت تصویر با پس‌زمینهٔ رنگ برند${withService(s, ` در ${s}`)}`;
    case 'carousel':
      return `ساخت صفحه‌های کاروسل${withService(s, ` در ${s}`)}`;
    case 'caption':
      return `نوشتن کپشن${withService(s, ` با ${s}`)}`;
    case 'article':
      return `نوشتن مطلب سایت${withService(s, ` با ${s}`)}`;
    case 'cover':
      return 'ساخت تصویر جلد مطلب';
    case 'queue':
      return 'افزودن به صف ارسال';
    default:
      return 'در حال کار';
  }
}

const usualSeconds: Readonly<Record<string, number>> = {
  calendar: 20,
  template: 30,
  write: 45,
  cutout: 90,
  picture: 40,
  photo: 90,
  carousel: 180,
  caption: 45,
  article: 90,
  cover: 20,
  queue: 10,
};
export const makeStepUsualSeconds = (code: string): number => labelOf(usualSeconds, code) ?? 60;

/** The step line while a run works on it, and the note once it takes longer than usual. */
export function stepLines(step: MakeStep, now: number): { line: string; late: string } {
  const elapsed = now - step.since;
  const usual = makeStepUsualSeconds(step.code);
  return {
    line: `${makeStepLabel(step)} — ${formatElapsed(elapsed)}`,
    late:
      elapsed > usual
        ? `این مرحله معمولاً تا ${formatElapsed(usual)} طول می‌کشد. برنامه گیر نکرده و منتظر پاسخ است؛ اگر نمی‌خواهید صبر کنید «توقف» را بزنید (بعد از همین مرحله متوقف می‌شود).`
        : '',
  };
}

export const carouselRoleLabels: Readonly<Record<string, string>> = { teaser: 'زمینه‌چینی', reveal: 'رونمایی', cta: 'دعوت' };

export function resultKindLabel(kind: string): string {
  const at = kind.indexOf(':');
  const base = at < 0 ? kind : kind.slice(0, at);
  const label = labelOf(postKindLabels, base) ?? base;
  if (at < 0) return label;
  const role = kind.slice(at + 1);
  return `${label} — ${labelOf(carouselRoleLabels, role) ?? role.replace(/_/g, ' ')}`;
}

export const imageErrorLabels: Readonly<Record<string, string>> = {
  'imageai.timeout': 'سرویس تصویر دیر جواب داد',
  'imageai.busy': 'سرویس تصویر شلوغ بود',
  'imageai.refused': 'سرویس تصویر درخواست را نپذیرفت',
  'imageai.access_denied': 'سرویس تصویر کلید را نپذیرفت',
  'imageai.unreachable': 'سرویس تصویر در دسترس نبود',
  'imageai.gpu_busy': 'کارت گرافیک جا نداشت',
  'imageai.gpu_held_by_text_model': 'مدل متنی کارت گرافیک را گرفته بود',
};
const IMAGE_ERROR_OTHER = 'سرویس تصویر خطا داد';
/** Of the image errors, the ones a failed cut-out names. */
const CUTOUT_REASONS = Object.keys(imageErrorLabels).slice(0, 4);

export function scenarioNoteText(kind: string, value: string): string {
  switch (kind) {
    case 'invented_number':
      return `در کپشن عدد «${value}» هست که در اطلاعات و پاسخ‌های شما نبود؛ پیش از ارسال بررسی‌اش کنید.`;
    case 'price_mismatch':
      return `در کپشن قیمتی هست («${value}») که قیمت این محصول در جدول نیست؛ پیش از ارسال اصلاحش کنید.`;
    case 'price_missing':
      return `قیمت این محصول («${value}») در کپشن نیامده؛ اگر باید بیاید اضافه‌اش کنید.`;
    case 'quote_changed':
      return 'نظر مشتری در کپشن عیناً نیامده؛ پیش از ارسال با متن اصلی یکی‌اش کنید.';
    default:
      return '';
  }
}

/** The note of a template the job took by itself and passed over, followed by its name. */
const TEMPLATE_PASSED = 'template_passed:';

/**
 * Whether a failure is the template's own (its file, fonts, slots or package), so that another
 * template may do: the same rule by which a job passes over a template it took by itself.
 */
export function templateAtFault(code: string): boolean {
  if (code === 'engine.rejected') return true;
  return code.startsWith('template.') && !['template.download_busy', 'template.download_canceled', 'template.scope_changed'].includes(code);
}

/** The sentence of a coded note of a result; the empty text for a note the page does not show. */
export function resultNoteText(note: string): string {
  const after = (prefix: string) => note.slice(prefix.length);
  if (note.startsWith('backdrop_fallback:')) {
    const reason = labelOf(imageErrorLabels, after('backdrop_fallback:')) ?? IMAGE_ERROR_OTHER;
    return `پس‌زمینهٔ ساخته‌شده نشد (${reason})؛ به‌جایش پس‌زمینهٔ معمول به کار رفت.`;
  }
  if (note.startsWith('cutout_failed:')) {
    const code = after('cutout_failed:');
    const reason = CUTOUT_REASONS.includes(code) ? imageErrorLabels[code]! : IMAGE_ERROR_OTHER;
    return `پس‌زمینهٔ عکس جدا نشد (${reason})؛ عکس همان‌طور که هست در قالب گذاشته شد.`;
  }
  if (note.startsWith(TEMPLATE_PASSED)) {
    const name = after(TEMPLATE_PASSED);
    return name ? `قالب «${name}» قابل استفاده نبود و کنار گذاشته شد.` : '';
  }
  if (note.startsWith('scenario:')) {
    const rest = after('scenario:');
    const at = rest.indexOf(':');
    return at < 0 ? '' : scenarioNoteText(rest.slice(0, at), rest.slice(at + 1));
  }
  return '';
}

const scheduleFormat = new Intl.DateTimeFormat('fa-IR-u-ca-persian', {
  weekday: 'long',
  day: 'numeric',
  month: 'long',
  hour: '2-digit',
  minute: '2-digit',
});
export const formatScheduled = (unix: number): string =>
  Number.isFinite(unix) && unix > 0 ? persianDateText(scheduleFormat, new Date(unix * 1000)) : UNKNOWN;

/** What a result's line says of its state. */
export function resultStateText(r: MakeResult): string {
  if (r.state === 'queued') return 'در صف ارسال';
  if (r.state === 'made') return 'ساخته شد؛ حساب آماده‌ای برای صف نیست';
  return errorText(r.error);
}

/** The name of the stage a failed output stopped in. */
function failedStageLabel(code: string): string {
  if (code === 'cutout') return 'جدا کردن پس‌زمینهٔ عکس';
  const label = makeStepLabel({ code, service: '', n: 0, of: 0, since: 0 });
  return label === 'در حال کار' ? 'ساخت' : label;
}

const IMAGE_ENGINE = 'موتور تصویر (ComfyUI روی همین رایانه یا سرویس ابری تصویر)';

/** Which stage a failure stopped in and with which template; null for one that names no stage. */
export function failureWhereText(f: MakeFailure | null | undefined): string | null {
  if (!f || typeof f.step !== 'string' || f.step === '') return null;
  const template = f.template_id ? `«${f.template_title || f.template_id}»` : '';
  return `مرحلهٔ «${failedStageLabel(f.step)}» ${template ? `با قالب ${template}` : 'بدون قالب'} انجام نشد.`;
}

/**
 * What a failed output's line adds: which stage failed and for which template (`where`), what the
 * person can do (`next`, may be empty), and whether an image engine is what is missing. Null for
 * an output that did not fail or whose failure names no stage.
 */
export function resultFailureLines(r: MakeResult): { where: string; next: string; engine: boolean } | null {
  const f = r.failure;
  const where = r.state === 'failed' ? failureWhereText(f) : null;
  if (!f || where === null) return null;
  const template = f.template_id ? `«${f.template_title || f.template_id}»` : '';
  const at = r.kind.indexOf(':');
  const base = at < 0 ? r.kind : r.kind.slice(0, at);
  const picker = `«قالب ${labelOf(postKindLabels, base) ?? base}»`;
  const code = normalizeError(r.error).code;
  const engine = code.startsWith('imageai.');
  let next = '';
  if (engine && !template && (base === 'post' || base === 'story')) {
    next = `${IMAGE_ENGINE} را روشن کنید، یا در ${picker} قالبی با جای عکس انتخاب کنید (اگر ندارید، از صفحهٔ «قالب‌ها» نصبش کنید) تا تصویر بی‌نیاز از موتور تصویر روی همین رایانه ساخته شود.`;
  } else if (engine) {
    next = `${IMAGE_ENGINE} را روشن کنید و دوباره بسازید.`;
  } else if (template && templateAtFault(code)) {
    // Only a failure of the template itself is mended by another one; «خودکار» is offered only
    // when the person had chosen the template.
    next = f.chosen ? `قالب دیگری در ${picker} انتخاب کنید یا آن را به «خودکار» برگردانید.` : `قالب دیگری در ${picker} انتخاب کنید.`;
  }
  return { where, next, engine };
}

/** The count line of the progress. */
export function progressCountLine(s: MakeStatus, now: number): string {
  let line = `${formatCount(s.done)} از ${formatCount(s.total)}`;
  if (s.current) line += ` — در حال ساخت: ${s.current}`;
  if (s.state === 'done') line += ' (تمام شد)';
  else if (s.state === 'canceled') line += ' (متوقف شد)';
  if (s.state === 'running') line += ` — ${formatElapsed(now - s.started_at)} از شروع`;
  if (s.text_calls > 0) line += ` — ${formatCount(s.text_calls)} درخواست متنی`;
  return line;
}

export function calendarLine(calendar: string | null): string {
  if (calendar === 'used') return 'زمان‌ها از روز‌های خالی تقویم برند پیشنهاد شد.';
  if (calendar === 'unavailable') return 'تقویم برند خوانده نشد (اتصال یا ورود)؛ خروجی‌ها بدون زمان پیشنهادی در صف‌اند.';
  return '';
}

export function backdropCountLine(info: BackdropInfo): string {
  const time =
    info.seconds === null || info.seconds === undefined
      ? ' — زمانش پس از نخستین ساخت معلوم می‌شود'
      : ` — حدود ${formatElapsed(info.seconds)} (میانگین ساخت‌های پیشین همین رایانه، فقط برای پس‌زمینه‌ها)`;
  return `${formatCount(info.backdrops)} پس‌زمینه ساخته می‌شود${time}.`;
}

export const pendingLine = (p: PendingJob): string =>
  `ساخت محتوا با بسته شدن برنامه نیمه‌تمام ماند: ${formatCount(p.done)} خروجی از ${formatCount(p.total)} ساخته شده بود${
    p.failed > 0 ? ` (${formatCount(p.failed)} ناموفق)` : ''
  }. آنچه ساخته شد در صف است و دوباره ساخته نمی‌شود؛ ادامه فقط بقیه را می‌سازد.`;

/** The make button's own text. */
/** The selected products a make can use: those with a photo (a post or story of a product without
 * one is refused). */
export function makeableIds(products: readonly { id: string; photos: readonly unknown[] }[], selected: readonly string[]): string[] {
  return selected.filter((id) => products.find((p) => p.id === id)?.photos.length !== 0);
}

/** What the page says of selected products without a photo, which a make leaves out; '' for none. */
export function photolessLine(names: readonly string[]): string {
  if (names.length === 0) return '';
  if (names.length === 1) return `محصول «${names[0]}» عکسی ندارد؛ اول عکسی به آن بدهید. در این ساخت نمی‌آید.`;
  return `${formatCount(names.length)} محصول عکسی ندارند (${names.map((n) => `«${n}»`).join('، ')})؛ اول عکسی به آن‌ها بدهید. در این ساخت نمی‌آیند.`;
}

export const makeButtonText = (selected: number): string => `ساخت برای ${toPersianDigits(String(selected))} محصول`;

export interface MakeSummaryInput {
  selected: number;
  kinds: readonly string[];
  templates: Readonly<Record<string, readonly string[]>>;
  templateTitles: ReadonlyMap<string, string>;
  status: MakeStatus | null;
  /** The chosen scenario's title and whether it has all it needs. */
  scenario?: { title: string; ready: boolean } | null;
}

/** The make part of the page's summary for the assistant. */
export function makeSummary(m: MakeSummaryInput): string {
  const kindText = m.kinds.length > 0 ? m.kinds.map((k) => labelOf(postKindLabels, k) ?? k).join('، ') : 'هیچ';
  let s = '';
  if (m.scenario) s += `؛ سناریو: «${m.scenario.title}»${m.scenario.ready ? '' : ' (هنوز چیزی کم است؛ ساخت شروع نمی‌شود)'}`;
  s += `؛ ${formatCount(m.selected)} محصول برای ساخت انتخاب شده؛ نوع‌ها: ${kindText}`;
  for (const k of TEMPLATE_KINDS) {
    if (!m.kinds.includes(k)) continue;
    const chosen = m.templates[k] ?? [];
    const names = chosen.length > 0 ? chosen.map((id) => m.templateTitles.get(id) ?? id).join('، ') : 'خودکار';
    s += `؛ قالب ${k === 'post' ? 'پست' : 'استوری'}: ${names}`;
  }
  const st = m.status;
  if (!st) return s;
  if (st.state === 'running') {
    s += `؛ یک ساخت در حال انجام است: ${formatCount(st.done)} از ${formatCount(st.total)}`;
    if (st.current) s += `، اکنون «${st.current}»`;
    if (st.step) s += ` (${makeStepLabel(st.step)})`;
    return s;
  }
  const failed = st.results.filter((r) => r.state === 'failed');
  s += `؛ آخرین ساخت ${st.state === 'canceled' ? 'متوقف شد' : 'تمام شد'}: ${formatCount(st.results.length - failed.length)} خروجی ساخته شد و ${formatCount(failed.length)} ناموفق`;
  if (failed.length > 0) s += ` (اولی: ${errorText(failed[0]!.error)})`;
  return s;
}

/** Reads a status answer or event payload; anything that is not a status is none. */
export function readMakeStatus(value: unknown): MakeStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Partial<MakeStatus>;
  if (typeof v.job_id !== 'string' || typeof v.state !== 'string') return null;
  return {
    job_id: v.job_id,
    state: v.state,
    done: typeof v.done === 'number' ? v.done : 0,
    total: typeof v.total === 'number' ? v.total : 0,
    current: typeof v.current === 'string' ? v.current : null,
    results: Array.isArray(v.results) ? v.results : [],
    calendar: typeof v.calendar === 'string' ? v.calendar : 'off',
    step: v.step && typeof v.step === 'object' ? v.step : null,
    started_at: typeof v.started_at === 'number' ? v.started_at : 0,
    stopping: v.stopping === true,
    text_calls: typeof v.text_calls === 'number' ? v.text_calls : 0,
  };
}
