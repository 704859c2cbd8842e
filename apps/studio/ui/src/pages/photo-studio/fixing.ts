// Fixing a made picture without starting over: the remake request handed back to the page, the
// stages a remake shows, what a fix costs, and the templates a made picture can go into.
import type { PhotoStage } from './studio';

export type RemakeKind = 'edit' | 'regenerate' | 'recut' | 'recompose' | 'color' | 'harmonize';

export interface Placement {
  x: number;
  lift: number | null;
  scale: number;
  shadow: boolean;
}

/** The `request` of `photo_remake_start`. */
export interface RemakeRequest {
  session_id: string;
  from: number;
  kind: RemakeKind;
  prompt: string;
  prompt_user: string;
  keep_seed: boolean;
  marks: unknown[];
  strength: number;
  placement: Placement | null;
  color: string | null;
  engine: string | null;
  consent: boolean;
  diagnosis: Record<string, unknown>;
}

/** The stage a remake starts at and the stages it shows. */
export function remakeStages(kind: RemakeKind): { first: PhotoStage; shown: PhotoStage[] } {
  const first: PhotoStage = kind === 'edit' || kind === 'harmonize' ? 'edit' : kind === 'recut' ? 'cutout' : kind === 'recompose' ? 'compose' : 'backdrop';
  return { first, shown: first === 'compose' ? ['compose'] : [first, 'compose'] };
}

/** The harmonisation of the product with its backdrop, from the attempt on screen. */
export const harmonizeRequest = (sessionId: string, attempt: number, line: string, consent: boolean): RemakeRequest => ({
  session_id: sessionId,
  from: attempt,
  kind: 'harmonize',
  prompt: '',
  prompt_user: line.trim(),
  keep_seed: false,
  marks: [],
  strength: 0.6,
  placement: null,
  color: null,
  engine: null,
  consent,
  diagnosis: {},
});

/** What the diagnosis of a fix tells the cost note. */
export interface FixCostFacts {
  action: string | null;
  cost_fa: string;
  recut_engine: string;
  target: { provider: string; place: string };
}

/** What the chosen fix costs and what leaves the PC. */
export function fixCostNote(action: string, d: FixCostFacts): string {
  if (action === d.action) return d.cost_fa;
  if (action === 'recompose' || action === 'color') return 'بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود.';
  if (action === 'recut')
    return d.recut_engine === 'this_pc'
      ? 'برش دوباره روی همین رایانه: بی‌هزینه و عکس بیرون نمی‌رود.'
      : 'برش دوباره در سرویس ابری: عکس محصول با رضایت شما فرستاده می‌شود و هزینهٔ یک تصویر دارد.';
  return d.target.place === 'this_pc'
    ? 'روی همین رایانه با ComfyUI: بی‌هزینه؛ فقط پس‌زمینه پردازش می‌شود.'
    : `یک تصویر از «${d.target.provider}» با قیمت همان سرویس؛ فقط پس‌زمینهٔ ساخته‌شده فرستاده می‌شود، نه عکس محصول.`;
}

/** The fields of a `desktop_templates` item that placing a made picture reads. */
export interface PlaceTemplate {
  template_id: string;
  title_fa: string;
  formats?: string[] | null;
  state: string;
  suggested?: boolean;
  photo_place?: boolean;
}

/** How many templates are offered for a made picture. */
export const PLACE_LIMIT = 6;

/** Installed templates with a photo place and a format of the picture's own ("post" takes "post_4x5"). */
export const templatesForMade = (items: readonly PlaceTemplate[], format: string): PlaceTemplate[] =>
  items.filter((t) => t.state !== 'available' && t.photo_place === true && (t.formats ?? []).some((f) => f.startsWith(format)));
