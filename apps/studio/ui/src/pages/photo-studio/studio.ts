// The photo studio's vocabulary: the job's stages and their labels, the progress event as the page
// reads it, the formats a single picture or a carousel can take, and the checks of the inputs.
import { normalizeError, type ErrorRecord } from '../../core/errors';
import { codePointCount } from '../../widgets/codePoints';
import { formatKey, type PostFormat } from '../../widgets/post/formats';
import type { ExtraImage, StudioStatus } from '../../core/commands.gen';

export const photoStageIds = ['engine', 'prompt', 'cutout', 'backdrop', 'edit', 'compose'] as const;
export type PhotoStage = (typeof photoStageIds)[number];

export const photoStages: Readonly<Record<PhotoStage, string>> = {
  engine: 'روشن کردن ComfyUI همین رایانه (تا سه دقیقه)',
  prompt: 'نوشتن توضیح پس‌زمینه برای مدل تصویر',
  cutout: 'جدا کردن مدل از پس‌زمینهٔ عکس',
  backdrop: 'ساخت پس‌زمینه',
  edit: 'اصلاح بخشی از پس‌زمینه',
  compose: 'قرار دادن مدل روی پس‌زمینه و لوگو',
};

export const DEFAULT_COLOR = '#f3e6d3';
export const DEFAULT_WISH = 'پس‌زمینهٔ ساده و گرم استودیویی، دیوار بی‌نقش با نور نرم';
export const PROMPT_MAX = 1200;
export const TITLE_MAX = 200;
export const CAPTION_MAX = 2200;

export const isValidColor = (color: string): boolean => /^#[0-9a-fA-F]{6}$/.test(color);
export const isValidPrompt = (text: string): boolean => text.trim() !== '' && codePointCount(text) <= PROMPT_MAX;

export type Picture = ExtraImage;

export interface SingleResult {
  project_id: string;
  output: Picture;
  session_id: string;
  attempt: number;
}

export interface CarouselResult {
  project_id: string;
  slides: Picture[];
}

export type { StudioStatus } from '../../core/commands.gen';

export const isCloud = (status: StudioStatus | null): boolean => status?.capabilities.place === 'remote';

const progressStates = new Set<string>([...photoStageIds, 'done', 'failed']);

export interface PhotoProgress {
  job: string;
  state: PhotoStage | 'done' | 'failed';
  slide: number | null;
  slides: number | null;
  result: unknown;
  error: ErrorRecord | null;
  prompt: string | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The progress payload, or null when it is not one (no text job id, or an unknown state). */
export function parsePhotoProgress(payload: unknown): PhotoProgress | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.job_id !== 'string' || typeof p.state !== 'string' || !progressStates.has(p.state)) return null;
  const state = p.state as PhotoProgress['state'];
  return {
    job: p.job_id,
    state,
    slide: num(p.slide),
    slides: num(p.slides),
    result: state === 'done' ? (p.result ?? null) : null,
    error: state === 'failed' ? normalizeError(p.error) : null,
    prompt: state === 'done' && typeof p.prompt === 'string' ? p.prompt : null,
  };
}

/** A finished job's answer as a single result; null when it does not carry a picture. */
export function readSingleResult(value: unknown): SingleResult | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Partial<SingleResult>;
  if (!r.output || typeof r.output.path !== 'string') return null;
  return { project_id: r.project_id ?? '', output: r.output, session_id: r.session_id ?? '', attempt: r.attempt || 1 };
}

export function readCarouselResult(value: unknown): CarouselResult | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Partial<CarouselResult>;
  return Array.isArray(r.slides) ? { project_id: r.project_id ?? '', slides: r.slides } : null;
}

/** The picture's address, with its hash so that a remade picture at the same path loads anew. */
export const pictureUrl = (assetUrl: (path: string) => string, p: Picture): string => `${assetUrl(p.path)}?v=${p.sha256.slice(0, 12)}`;

/** Post and story formats that take one picture. */
export const singleFormats = (formats: readonly PostFormat[]): PostFormat[] =>
  formats.filter((f) => (f.format === 'post' || f.format === 'story') && f.media[0] <= 1 && 1 <= f.media[1]);

/** The carousel format of a network (instagram when none is chosen) and its slide range. */
export function carouselFormat(formats: readonly PostFormat[], network: string | undefined): { format: PostFormat; min: number; max: number } | null {
  const f = formats.find((x) => x.network === (network || 'instagram') && x.format === 'carousel');
  if (!f) return null;
  const [min, max] = Array.isArray(f.media) && f.media.length === 2 ? f.media : [2, 10];
  return { format: f, min, max };
}

/** Toggles a pick; a new one is appended only while fewer than `max` are picked. */
export function togglePick(picks: readonly string[], relPath: string, max: number): string[] {
  if (picks.includes(relPath)) return picks.filter((p) => p !== relPath);
  return picks.length < max ? [...picks, relPath] : [...picks];
}

/** The stages a new job shows and the one it starts at: a prompt is written first only for a
 * generated backdrop without a refined one. */
export function makingStages(writesPrompt: boolean, carousel: boolean): { shown: PhotoStage[]; first: PhotoStage } {
  const shown: PhotoStage[] = writesPrompt ? ['prompt', 'cutout', 'backdrop', 'compose'] : ['cutout', 'backdrop', 'compose'];
  return { shown, first: writesPrompt ? 'prompt' : carousel ? 'backdrop' : 'cutout' };
}

export interface ReadyInput {
  cutout: boolean;
  /**
   * Whether the settings can switch background removal on for this PC: false when that switch
   * cannot be turned on here (the feature is not in this build or this PC cannot run it), null
   * while unknown.
   */
  cutoutSwitch?: boolean | null;
  generateReady: boolean;
  running: boolean;
  cloud: boolean;
  consent: boolean;
  carousel: boolean;
  photo: string;
  format: boolean;
  picks: number;
  range: { min: number; max: number } | null;
  mode: 'color' | 'generate';
  color: string;
  prompt: string;
  allowed: boolean | null;
}

/**
 * Without background removal of its own on this PC, the road that works here: the person's own
 * ComfyUI with the cut-out workflow, chosen in the settings.
 */
export const COMFY_CUTOUT_HINT =
  'حذف پس‌زمینه روی همین رایانه در این نسخهٔ استودیو روشن‌شدنی نیست؛ ComfyUI خودتان را با گردش‌کار «حذف پس‌زمینه با BiRefNet» در تنظیمات، بخش «ComfyUI روی این رایانه»، انتخاب کنید.';

/** Whether the settings' switch of background removal on this PC can be turned on; null while unknown. */
export function cutoutSwitchable(status: { features: readonly { feature: string; on: boolean; verdict: { status: string } }[] } | null | undefined): boolean | null {
  if (!status || !Array.isArray(status.features)) return null;
  const f = status.features.find((x) => x.feature === 'cutout');
  if (!f) return false;
  return f.on || f.verdict.status !== 'unavailable';
}

/** Why "ساخت تصویر" cannot start, or null when it can (the before-start check explains itself: ''). */
export function whyNotReady(i: ReadyInput): string | null {
  if (i.cloud && !i.consent) return 'برای کار با سرویس ابری، رضایت را بالا تأیید کنید.';
  if (!i.carousel && !i.photo) return 'یک عکس انتخاب کنید.';
  if (!i.carousel && !i.format) return 'یک اندازه انتخاب کنید.';
  if (i.carousel && (!i.range || i.picks < i.range.min || i.picks > i.range.max)) return 'تعداد عکس‌های کاروسل را درست کنید.';
  if (!i.cutout) return i.cutoutSwitch === false ? COMFY_CUTOUT_HINT : 'حذف پس‌زمینه روی این رایانه آماده نیست؛ در تنظیمات «هوش روی همین رایانه» را روشن کنید.';
  if (i.mode === 'color' && !isValidColor(i.color)) return 'رنگ پس‌زمینه را درست بنویسید.';
  if (i.mode === 'generate' && i.generateReady && !isValidPrompt(i.prompt)) return 'توضیح پس‌زمینه را بنویسید.';
  if (i.mode === 'generate' && !i.generateReady) return 'ساخت پس‌زمینه با هوش مصنوعی روی این رایانه آماده نیست؛ رنگ ساده را انتخاب کنید.';
  if (i.allowed === false) return '';
  if (i.running) return '';
  return null;
}

export const formatOf = (formats: readonly PostFormat[], key: string): PostFormat | undefined => formats.find((f) => formatKey(f) === key);
