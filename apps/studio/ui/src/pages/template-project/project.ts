// The template project as the editor reads it, the slots' display names, the text checks, and the
// recipe changes the editor sends.
import type {
  ExportFormatOption as ProjectFormat,
  PaletteView,
  Recipe,
  SlotView as Slot,
  TemplateProjectView as ProjectView,
} from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { formatCount, toPersianDigits } from '../../widgets/format';

export type {
  ExportFormatOption as ProjectFormat,
  ProjectExport as ExportResult,
  Recipe,
  SlotImage,
  SlotView as Slot,
  TemplateProjectView as ProjectView,
} from '../../core/commands.gen';

/** The project as the editor holds it: an empty preview address is no preview. */
export const readProjectView = (v: ProjectView): ProjectView => ({ ...v, preview: v.preview === '' ? null : v.preview });

export type ProjectChange = { action: 'undo' } | { action: 'redo' } | { action: 'edit'; recipe: Recipe };

export const ROLE_NAMES: Readonly<Record<string, string>> = {
  photo: 'عکس',
  logo: 'لوگو',
  title: 'عنوان',
  subtitle: 'زیرعنوان',
  price: 'قیمت',
  size: 'اندازه',
  description: 'توضیح',
  cta: 'دعوت به اقدام',
  text: 'متن',
  brand_color: 'رنگ برند',
  background: 'پس‌زمینه',
  decoration: 'تزئین',
};

/** «جای عکس»، «جای عکس و جای لوگو»: the places, by role, the last joined with «و». */
export function placesText(places: readonly string[]): string {
  const names = places.map((p) => `جای ${ROLE_NAMES[p] ?? p}`);
  return names.length < 2 ? (names[0] ?? '') : `${names.slice(0, -1).join('، ')} و ${names[names.length - 1]}`;
}

/** What a draft kept for review over an installed revision says of that revision. */
export const installedLacksText = (places: readonly string[]) =>
  `نسخهٔ نصب‌شده ${placesText(places)} ندارد؛ بررسی را تمام کنید تا نسخهٔ تازه با ${placesText(places)} نصب شود.`;

/**
 * A card's line for an installed revision that a newer check's review waits over: why no project is
 * made from it. The sentence is the one every other door that makes something of the template answers
 * with ("template.review_waits", which names the photo place), here naming the places this revision lacks.
 */
export const reviewWaitsText = (places: readonly string[]) =>
  errorText({ code: 'template.review_waits', params: {} }).replace(placesText(['photo']), placesText(places));

/**
 * A project's template-state line when the revision it was made from lacks places a newer check found:
 * who finishes the review, and where, since only an administrator reaches that page.
 */
export const projectReviewWaitsText = (places: readonly string[]) =>
  `نسخهٔ قالبی که این طرح از آن ساخته شده ${placesText(places)} ندارد؛ نسخهٔ تازه‌اش با ${placesText(places)} منتظر بررسی است. بررسی را مدیر پلمورا در صفحهٔ «افزودن قالب» تمام می‌کند؛ اگر مدیر پلمورا نیستید، از او بخواهید.`;

/** The line before such a project's export. */
export const exportLacksText = (places: readonly string[]) =>
  `قالب این طرح ${placesText(places)} را که بررسی تازهٔ قالب پیدا کرده است ندارد؛ تصویر نهایی با همین نسخهٔ قالب ساخته می‌شود.`;

export const PALETTE_NAMES: Readonly<Record<string, string>> = {
  primary: 'رنگ اصلی',
  secondary: 'رنگ دوم',
  accent: 'رنگ تأکیدی',
  background: 'رنگ پس‌زمینه',
  text: 'رنگ متن',
};
export const paletteName = (key: string) => PALETTE_NAMES[key] ?? 'رنگ';

export const BUSY_LABELS = {
  load: 'در حال باز کردن طرح...',
  render: 'در حال ساخت پیش‌نمایش...',
  export: 'در حال ساخت تصویر نهایی...',
  image: 'در حال آماده‌کردن عکس...',
} as const;
export type BusyStep = keyof typeof BUSY_LABELS;

/** Each slot's display name; a name used more than once is numbered in slot order. */
export function slotLabels(slots: readonly Slot[]): Record<string, string> {
  const base = slots.map((s) => s.label_fa?.trim() || (s.role ? ROLE_NAMES[s.role] : undefined) || 'جای قالب');
  const total = new Map<string, number>();
  for (const name of base) total.set(name, (total.get(name) ?? 0) + 1);
  const seen = new Map<string, number>();
  const out: Record<string, string> = {};
  slots.forEach((s, i) => {
    const name = base[i]!;
    if ((total.get(name) ?? 0) > 1) {
      const k = (seen.get(name) ?? 0) + 1;
      seen.set(name, k);
      out[s.id] = `${name} ${formatCount(k)}`;
    } else out[s.id] = name;
  });
  return out;
}

const TATWEEL = /\u0640/g;
// Control characters other than the line break.
const CONTROL = /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/u;

/** The length the limit counts: code points, tatweels left out. */
export const countedLength = (text: string) => [...text.replace(TATWEEL, '')].length;

/** The first problem of a text for its slot, or empty. */
export function textSlotProblem(slot: Pick<Slot, 'max_chars' | 'lines'>, value: string): string {
  if (CONTROL.test(value)) return 'این متن نویسهٔ نامعتبر دارد.';
  if (typeof slot.max_chars === 'number' && countedLength(value) > slot.max_chars) return `حداکثر ${formatCount(slot.max_chars)} نویسه مجاز است.`;
  if (typeof slot.lines === 'number' && value.split('\n').length > slot.lines) return `حداکثر ${formatCount(slot.lines)} خط مجاز است.`;
  return '';
}

export const textSlots = (view: ProjectView) => view.slots.filter((s) => s.kind === 'text');

/** The edited texts a project view starts with: the recipe's text of every text slot. */
export const recipeTexts = (view: ProjectView): Record<string, string> =>
  Object.fromEntries(textSlots(view).map((s) => [s.id, view.recipe.texts?.[s.id] ?? '']));

export const textsDirty = (view: ProjectView, values: Record<string, string>) =>
  textSlots(view).some((s) => (values[s.id] ?? '') !== (view.recipe.texts?.[s.id] ?? ''));

const copyRecipe = (r: Recipe): Recipe => structuredClone(r);

/** The recipe with the edited texts: line breaks made "\n"; an empty text removes the slot's key. */
export function withTexts(recipe: Recipe, values: Record<string, string>): Recipe {
  const next = copyRecipe(recipe);
  next.texts = { ...(next.texts ?? {}) };
  for (const [id, value] of Object.entries(values)) {
    const text = value.replace(/\r\n?/g, '\n');
    if (text === '') delete next.texts[id];
    else next.texts[id] = text;
  }
  return next;
}

export function withPhoto(recipe: Recipe, slotId: string, file: string | null): Recipe {
  const next = copyRecipe(recipe);
  next.images = { ...(next.images ?? {}) };
  if (file === null) delete next.images[slotId];
  else {
    next.images[slotId] = { file, focus: null };
    next.hidden = (next.hidden ?? []).filter((h) => h !== slotId);
  }
  return next;
}

export function withHidden(recipe: Recipe, slotId: string, hidden: boolean): Recipe {
  const next = copyRecipe(recipe);
  const list = (next.hidden ?? []).filter((h) => h !== slotId);
  if (hidden) {
    next.images = { ...(next.images ?? {}) };
    delete next.images[slotId];
    list.push(slotId);
  }
  next.hidden = list;
  return next;
}

/** A colour slot's fill or a palette key's colour, in lower case; null takes the entry out. */
export function withColor(recipe: Recipe, where: 'fills' | 'palette', key: string, color: string | null): Recipe {
  const next = copyRecipe(recipe);
  const table = { ...((next[where] as Record<string, string>) ?? {}) };
  if (color === null) delete table[key];
  else table[key] = color.toLowerCase();
  next[where] = table;
  return next;
}

/** Whether a text looks like contact data (an address, a web address, a phone number). */
export function looksLikeContact(text: string): boolean {
  const t = text.replace(TATWEEL, '');
  const lower = t.toLowerCase();
  if (lower.includes('@') || lower.includes('www') || /https?:/.test(lower)) return true;
  if (/\.(ir|com)\b/.test(lower)) return true;
  if (['خیابان', 'کوچه', 'بلوار', 'میدان', 'نشانی', 'آدرس'].some((w) => t.includes(w))) return true;
  return (t.match(/[0-9\u06f0-\u06f9]/g) ?? []).length >= 8;
}

/** The slots the text writer fills: text slots with a limit whose sample and value are no contact data. */
export const writableSlots = (view: ProjectView, values: Record<string, string>) =>
  textSlots(view).filter(
    (s): s is Slot & { max_chars: number } => typeof s.max_chars === 'number' && !looksLikeContact(s.sample ?? '') && !looksLikeContact(values[s.id] ?? ''),
  );

/** The written texts placed by slot id, else by role (a role fills only its first slot). */
export function placeWrittenTexts(slots: readonly Slot[], texts: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  const rolesSeen = new Set<string>();
  for (const s of slots) {
    const firstOfRole = !!s.role && !rolesSeen.has(s.role);
    if (s.role) rolesSeen.add(s.role);
    const byId = texts[s.id];
    if (typeof byId === 'string') out[s.id] = byId;
    else if (firstOfRole && typeof texts[s.role!] === 'string') out[s.id] = texts[s.role!] as string;
  }
  return out;
}

export const formatKeyOf = (f: Pick<ProjectFormat, 'network' | 'format'>) => `${f.network}/${f.format}`;

const plainDigits = (n: number) => toPersianDigits(String(n));

/** "{label} — {width}×{height}" with Persian digits, no grouping; padded formats say so. */
export const formatOption = (f: ProjectFormat) => `${f.label_fa} — ${plainDigits(f.width)}×${plainDigits(f.height)}${f.padded ? ' (طرح کامل با نوار هم‌رنگ)' : ''}`;
export { plainDigits };

/** What the colour note says after the colour the design shows (`applied`): why it differs from the
 * chosen one. A grey design draws every colour in its grey. */
export const appliedNote = (p: Pick<PaletteView, 'grey'>): string =>
  p.grey
    ? 'به کار رفت: این قالب خاکستری است و هر رنگ را خاکستری نشان می‌دهد؛ این خاکستریِ همان رنگ است با روشنی جای اصلی قالب.'
    : 'به کار رفت: همان رنگ با روشنی جای اصلی قالب، تا متن‌های روی آن خوانا بمانند.';
