// The curation page's records, tables and pure rules: readiness, proposal edits, the file list.
import { errorText, normalizeError } from '../../core/errors';
import { formatCount } from '../../widgets/format';
import { isolatedName, ltrText } from '../../widgets/isolate';
import { installedLacksText } from '../template-project/project';
import { FOLDER_UNREADABLE_TEXT } from './useLibraryJob';

export type {
  CurationDraft,
  CurationFile as FolderFile,
  DraftSummary as PendingDraft,
  FinishRefusal,
  FontView,
  Proposal,
  Slot as ProposalSlot,
} from '../../core/commands.gen';
import type {
  CurationDraft,
  DraftSummary,
  CurationFile as FolderFile,
  FinishRefusal,
  FontView,
  ManifestRecolorItemPaletteKey,
  Proposal,
  SlotRole,
} from '../../core/commands.gen';

export const MAX_DIFF = 0.02;
export const FILES_SHOWN = 200;
export const TITLE_MAX = 120;

export const REASON_TEXTS: Readonly<Record<string, string>> = {
  diff: 'رندر با طرح اصلی فرق دارد',
  slots: 'آزمون جای‌ها کامل نشد',
  watermark: 'واترمارک مانده',
  fonts: 'قلم جایگزین لازم دارد',
  face: 'قلم جایگزین وزن یا حالت متن را ندارد',
  formats: 'جای مناسب یا اندازهٔ شبکه پیدا نشد',
  drawing: 'موتور بخشی از طرح را نکشید',
};

/** What a refused install tells, by the test of the template's readiness that failed. */
export const REFUSED_CHECK_TEXTS: Readonly<Record<string, string>> = {
  license: 'مجوز قالب پذیرفته نشد',
  watermark_removed: 'واترمارک مانده',
  fonts_resolved: 'قلم حل نشده است',
  slots_tested: 'آزمون جای‌ها کامل نشد',
  formats_declared: 'قالب‌بندی شبکه‌ای برای قالب انتخاب نشده است',
  reference_render: 'رندر مرجع با فایل نمی‌خواند؛ «آزمون دوباره» را بزنید',
  reviewer: 'نام بازبین ثبت نشده است؛ دوباره وارد حساب شوید',
  scope: 'مجوز قالب برای برند دیگری است',
  format_size: 'اندازهٔ فایل با قالب‌بندی‌های انتخاب‌شده نمی‌خواند',
  status: 'قالب هنوز آمادهٔ نصب نیست',
};

/** The place on the page of a manifest member an install refused, by the member's first name. */
function refusedPlace(r: FinishRefusal): string {
  const head = (r.field ?? '').split('.')[0]!;
  const layer = r.layer ? `لایهٔ «${isolatedName(r.layer)}»` : 'یک لایه';
  switch (head) {
    case 'title_fa':
      return '«نام قالب»';
    case 'slots':
      return `جای ${layer}`;
    case 'recolor':
      return `رنگ برند روی ${layer}`;
    case 'remove_layers':
      return `پنهان‌کردن ${layer}`;
    case 'formats':
      return 'اندازهٔ قالب';
    case 'fonts':
      return 'قلم‌ها';
    default:
      return `«${ltrText(r.field ?? '')}»`;
  }
}

/** Why an install was refused, as one line: the test that failed and its font, or the place at fault. */
export function finishRefusalText(r: FinishRefusal): string {
  let why: string;
  if (r.check) {
    why = REFUSED_CHECK_TEXTS[r.check] ?? REFUSED_CHECK_TEXTS.status!;
    if (r.check === 'fonts_resolved' && r.font) why = `قلم «${isolatedName(r.font)}» حل نشده است`;
  } else if (r.field) {
    why = `${refusedPlace(r)} پذیرفته نشد`;
  } else {
    why = 'اطلاعات قالب پذیرفته نشد';
  }
  return `نصب انجام نشد: ${why}`;
}

/** A folder whose files could not be listed: the folder, or something in it, the studio may not read. */
export const LISTING_FAILED_TEXT = `${FOLDER_UNREADABLE_TEXT} دسترسی پوشه را درست کنید و «خواندن دوباره» را بزنید.`;

/** Why a folder's files were not listed, told of the folder rather than of the studio's own folder. */
export const listingErrorText = (e: unknown) => (normalizeError(e).code === 'workspace.io' ? LISTING_FAILED_TEXT : errorText(e));

/** A pending draft's line: why its last install was refused, else what keeps it, else that it waits. */
export function pendingLine(d: DraftSummary): string {
  if (d.finish_refused) return finishRefusalText(d.finish_refused);
  const reason = (r: string) => (r === 'drawing' ? drawingPhrase(d.left_out_kinds ? [d.left_out_kinds] : []) : (REASON_TEXTS[r] ?? r));
  return d.reasons.length > 0 ? d.reasons.map(reason).join('، ') : 'آمادهٔ بررسی';
}

/** What a draft kept over an installed revision says of that revision's places, or nothing. */
export const installedLine = (d: Pick<DraftSummary, 'installed_lacks'>) =>
  d.installed_lacks && d.installed_lacks.length > 0 ? installedLacksText(d.installed_lacks) : '';

/** The note code of a check step whose picture the engine said it left part of the file out of. */
export const NOT_DRAWN_NOTE = 'engine.not_drawn';
export const NOT_DRAWN_TEXT =
  'موتور Lumara بخشی از این فایل را نکشید (جلوه، لایهٔ تنظیم یا متنی که چیده نشد). پیش از نصب، تصویر آزمون را با طرح اصلی مقایسه کنید.';
export const LEFT_OUT_HEADING = 'گفتهٔ موتور، لایه‌به‌لایه';
export const WHOLE_FILE = 'کل فایل';

/** What the engine left out, by the key its table gives each kind of its words, in a short phrase. */
export const LEFT_OUT_KIND_TEXTS: Readonly<Record<string, string>> = {
  effect_not_drawn: 'جلوه‌ای که کشیده نمی‌شود',
  blending_option_not_drawn: 'گزینهٔ ترکیبی که کشیده نمی‌شود',
  blend_mode_as_normal: 'حالت ترکیبی که عادی کشیده می‌شود',
  blending_ranges_not_applied: 'بازهٔ ترکیبی که اعمال نمی‌شود',
  adjustment_not_drawn: 'لایهٔ تنظیمی که کشیده نمی‌شود',
  fill_not_drawn: 'پُرکردنی که کشیده نمی‌شود',
  pattern_not_drawn: 'الگویی که کشیده نمی‌شود',
  vector_stroke_not_drawn: 'دورخط برداری‌ای که کشیده نمی‌شود',
  block_not_drawn: 'بخشی از فایل که خوانده نمی‌شود',
  not_drawn: 'چیز دیگری که کشیده نمی‌شود',
  text_not_drawn: 'قلمی که نصب نیست',
  text_not_set: 'متنی که چیده نمی‌شود',
  text_without_warp: 'متنی که بدون پیچش چیده می‌شود',
  text_in_horizontal_lines: 'متن عمودی‌ای که افقی چیده می‌شود',
  warp_not_applied: 'پیچش قابی که روی عکس تازه اعمال نمی‌شود',
  warp_not_drawn: 'پیچش قابی که کشیده نمی‌شود و روی عکس تازه هم اعمال نمی‌شود',
  filters_not_applied: 'فیلتر هوشمندی که روی عکس تازه اعمال نمی‌شود',
  contents_linked: 'قابی که محتوایش به فایلی بیرون از طرح پیوند دارد و عکس تازه نمی‌گیرد',
  contents_not_drawn: 'قابی که پیکسل ذخیره‌شده ندارد و محتوایش کشیده نمی‌شود',
  profile_not_applied: 'عکسی که پروفایل رنگش خراب است و رنگ‌هایش بی آن خوانده می‌شود',
  font_replaced: 'قلمی که با جایگزین چیده می‌شود',
  font_missing: 'قلمی که نصب نیست',
  stored_pixels: 'پُرکردنی که از پیکسل‌های ذخیره‌شده کشیده می‌شود',
  colour_converted: 'رنگ‌هایی که به sRGB برگردانده می‌شوند',
  numbers_within_range: 'عددی که به بازهٔ مجاز برگردانده می‌شود',
  kept_as_stored: 'بخشی که همان‌طور که ذخیره شده نگه داشته می‌شود',
  structure_repaired: 'ساختاری که با وجود خطا خوانده می‌شود',
  no_composite: 'فایلی که تصویر ترکیبی ذخیره‌شده ندارد',
};
export const LEFT_OUT_KIND_OTHER = 'چیزی که کشیده نمی‌شود';

/**
 * What differs when all the engine said is of a frame's photo: the file is drawn as stored, and only
 * a new photo put in the frame does not take what the designer gave it.
 */
export const NEW_PHOTO_TEXTS: Readonly<Record<string, string>> = {
  warp_not_applied: 'عکس تازه در قاب پیچانده نمی‌شود',
  filters_not_applied: 'فیلتر هوشمند قاب روی عکس تازه اعمال نمی‌شود',
};

/**
 * The phrases of what a new photo will lack, when that is all the engine said, by the kinds of its
 * words (a list for each layer it spoke of); none otherwise, or where a list was kept before the kinds were.
 */
export function newPhotoDiffers(kindsByLayer: readonly (readonly string[] | undefined | null)[]): string[] | null {
  if (kindsByLayer.length === 0) return null;
  const kinds = new Set<string>();
  for (const list of kindsByLayer) {
    if (!list || list.length === 0) return null;
    for (const k of list) {
      if (!(k in NEW_PHOTO_TEXTS)) return null;
      kinds.add(k);
    }
  }
  return Object.keys(NEW_PHOTO_TEXTS)
    .filter((k) => kinds.has(k))
    .map((k) => NEW_PHOTO_TEXTS[k]!);
}

const kindsByLayer = (draft: CurationDraft) => (draft.left_out ?? []).map((g) => g.kinds);

/** The phrase that tells what the engine's pictures leave out, or, for a frame's photo alone, what will differ. */
const drawingPhrase = (kinds: readonly (readonly string[] | undefined | null)[]) => newPhotoDiffers(kinds)?.join('؛ ') ?? REASON_TEXTS.drawing!;

/** That phrase for an open draft, as its checks show it. */
export const drawingLine = (draft: CurationDraft) => drawingPhrase(kindsByLayer(draft));

/** The paragraph beneath that line. */
export function drawingText(draft: CurationDraft): string {
  const differs = newPhotoDiffers(kindsByLayer(draft));
  if (!differs) return NOT_DRAWN_TEXT;
  return `موتور Lumara خود فایل را همان‌طور که ذخیره شده کشید؛ فقط عکسی که تازه در قاب بگذارید فرق دارد: ${differs.join('، ')}. پیش از نصب، تصویر آزمون را با طرح اصلی مقایسه کنید.`;
}

/** What a stand-in that lacks its texts' face does to them, for the font's line. */
export const lacksFaceText = (f: FontView) =>
  f.lacks ? `${isolatedName(f.substitute ?? '')} چهرهٔ ${ltrText(f.lacks)} ندارد؛ متن تازه در چهرهٔ دیگری از آن چیده می‌شود` : '';

/** A group's kinds in Persian, each phrase once, in the order first said. */
export const leftOutKinds = (kinds: readonly string[]) =>
  [...new Set(kinds.map((k) => LEFT_OUT_KIND_TEXTS[k] ?? LEFT_OUT_KIND_OTHER))].join('، ');

const isNotDrawn = (note: string) => note.endsWith(`:${NOT_DRAWN_NOTE}`);
/** Whether the engine said it left part of the file out of the draft's pictures. */
export const notDrawn = (draft: CurationDraft) => draft.notes.some(isNotDrawn);
/** The notes of the places' test (those of the engine's drawing aside). */
export const placeNotes = (draft: CurationDraft) => draft.notes.filter((n) => !isNotDrawn(n));

export const ROLES_BY_KIND: Readonly<Record<string, readonly (readonly [SlotRole, string])[]>> = {
  type: [
    ['title', 'تیتر'],
    ['subtitle', 'زیر‌تیتر'],
    ['price', 'قیمت'],
    ['cta', 'دعوت به اقدام'],
    ['description', 'توضیح'],
    ['text', 'متن (مثل اطلاعات تماس)'],
    ['size', 'اندازه'],
  ],
  fill: [['brand_color', 'رنگ برند']],
};
export const PICTURE_ROLES: readonly (readonly [SlotRole, string])[] = [
  ['photo', 'عکس'],
  ['logo', 'لوگو'],
];
export const rolesFor = (kind: string) => ROLES_BY_KIND[kind] ?? PICTURE_ROLES;

export const RECOLOR_KEYS: readonly (readonly [ManifestRecolorItemPaletteKey, string])[] = [
  ['primary', 'رنگ اصلی برند'],
  ['secondary', 'رنگ دوم'],
  ['accent', 'رنگ تأکید'],
];

export const CURATION_FORMAT_LABELS: Readonly<Record<string, string>> = {
  post_4x5: 'پست ۴:۵',
  post_1x1: 'پست مربع',
  story_9x16: 'استوری',
  pin_2x3: 'پین ۲:۳',
  carousel_cover: 'جلد کاروسل',
  carousel_page: 'صفحهٔ کاروسل',
  web_cover: 'تصویر سایت',
};
export const curationFormatLabel = (key: string) => CURATION_FORMAT_LABELS[key] ?? key;

/** The proposal differs from the tested one when its JSON text does. */
export const proposalChanged = (draft: CurationDraft | null, proposal: Proposal | null) =>
  !!draft && !!proposal && JSON.stringify(proposal) !== JSON.stringify(draft.proposal);

export const fontsResolved = (fonts: readonly FontView[], seen: boolean) =>
  fonts.every((f) => f.state === 'library' || (seen && f.state === 'substitute'));

/** Whether "ثبت و نصب قالب" may run. */
export function ready(draft: CurationDraft | null, proposal: Proposal | null, fontsSeen: boolean): boolean {
  if (!draft || !proposal || proposalChanged(draft, proposal)) return false;
  return (
    draft.diff <= MAX_DIFF &&
    draft.slots_tested &&
    draft.watermark_clear &&
    fontsResolved(draft.fonts, fontsSeen) &&
    proposal.formats.length > 0
  );
}

/** The folder's files matching the search, and how many of them are listed. */
export function filterFiles(files: readonly FolderFile[], search: string): { shown: FolderFile[]; matched: number } {
  const s = search.trim().toLowerCase();
  const matched = files.filter((f) => f.rel_path.toLowerCase().includes(s));
  return { shown: matched.slice(0, FILES_SHOWN), matched: matched.length };
}

const mib = new Intl.NumberFormat('fa-IR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
export const sizeMib = (bytes: number) => `${mib.format(bytes / 1048576)} مگابایت`;
export const diffPercent = (fraction: number) => mib.format(fraction * 100);

/** The draft's file on this PC: where the folder it was curated from holds it, else its name alone. */
export const draftFilePath = (draft: Pick<CurationDraft, 'source_file' | 'file_name'>) => draft.source_file ?? draft.file_name;

// ---- proposal edits (each on a copy) ----------------------------------------------------------

const copy = (p: Proposal): Proposal => structuredClone(p);

/** A role the slot's kind offers; another text leaves the slot as it was. */
export function setSlotRole(p: Proposal, slotId: string, role: string): Proposal {
  const next = copy(p);
  const slot = next.slots.find((s) => s.id === slotId);
  const offered = slot && rolesFor(slot.kind).find(([v]) => v === role);
  if (slot && offered) {
    slot.role = offered[0];
    slot.label_fa = offered[1];
  }
  return next;
}

export function removeSlot(p: Proposal, slotId: string): Proposal {
  const next = copy(p);
  next.slots = next.slots.filter((s) => s.id !== slotId);
  return next;
}

export function setRecolorKey(p: Proposal, index: number, key: string): Proposal {
  const next = copy(p);
  const offered = RECOLOR_KEYS.find(([v]) => v === key);
  if (next.recolor[index] && offered) next.recolor[index]!.palette_key = offered[0];
  return next;
}

export function removeRecolor(p: Proposal, index: number): Proposal {
  const next = copy(p);
  next.recolor = next.recolor.filter((_, i) => i !== index);
  return next;
}

/** Ticking a layer hides it as a watermark; unticking shows it again. */
export function setLayerHidden(p: Proposal, layerId: number, hidden: boolean): Proposal {
  const next = copy(p);
  next.remove_layers = next.remove_layers.filter((r) => r.native_layer_id !== layerId);
  if (hidden) next.remove_layers.push({ native_layer_id: layerId, reason: 'watermark' });
  return next;
}

export const draftSummaryCounts = (n: number) => `${formatCount(n)} بستهٔ قالب`;
