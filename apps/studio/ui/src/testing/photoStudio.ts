// Records of the photo studio's commands: the post formats, the engines' status, a stored session
// and a fix plan.
import type { AttemptView, Engine, FixPlan, LocalAiView, PhotoSessionView, PlatformFormat, RouteView, StudioStatus, VerdictStatus } from '../core/commands.gen';

/** A post format of the format table. */
export const platformFormat = (network: string, format: string, width: number, height: number, media: [number, number] = [1, 1]): PlatformFormat => ({
  network,
  format,
  label_fa: `${network} ${format}`,
  width,
  height,
  media,
  image_types: ['jpg'],
  text: {},
  hashtags: 30,
  fold: 125,
  safe_top: 0,
  safe_bottom: 0,
  verified: '2026-12',
});

export const formatTable = (formats: PlatformFormat[]) => ({ source: 'snapshot', snapshot_of: '2026-12', checked_live: '', note: '', formats });

/** The engines on this PC (or elsewhere) as the studio reports them. */
export const studioStatus = (place: string, brand_color: string | null = null, over: Partial<StudioStatus['capabilities']> = {}): StudioStatus => ({
  capabilities: { provider: 'comfy', place, cutout: true, generate: true, edit: 'mask', free_vram_mb: 8192, ...over },
  brand_color,
});

/** A made picture of an attempt. */
export const picture = (sha256: string) => ({ path: '/ws/p/out.jpg', width: 1080, height: 1350, sha256 });

/** Attempt n of a session, its picture at `path` with the given hash. */
export const attempt = (n: number, sha256: string, over: Partial<AttemptView> = {}): AttemptView => ({
  n,
  parent: n - 1,
  kind: n === 1 ? 'make' : 'edit',
  provider: 'comfy',
  model: 'flux',
  place: 'this_pc',
  workflow: '',
  prompt_user: '',
  prompt_model: '',
  seed: null,
  cutout_rel: '',
  backdrop_rel: '',
  placement: null,
  marks: [],
  diagnosis: null,
  output_rel: 'out.jpg',
  outcome: '',
  feedback: '',
  created_at: 0,
  ...picture(sha256),
  ...over,
});

/** Session s1 of an Instagram post with the given attempts. */
export const sessionView = (attempts: AttemptView[]): PhotoSessionView => ({
  session: { id: 's1', project_id: 'p', folder: '/home/mina/photos', rel_path: 'p1.jpg', input_rel: 'inputs/p1.jpg', network: 'instagram', format: 'post', created_at: 0, updated_at: 0 },
  attempts,
});

/** A fix plan of session s1's first attempt, ready to run by editing the marked part. */
export const fixPlan = (over: Partial<FixPlan> = {}): FixPlan => ({
  session_id: 's1',
  attempt: 1,
  questions: [],
  flaw: 'مانکن',
  diagnosis_fa: 'پشت محصول مانکن هست.',
  cause: 'backdrop_content',
  cause_fa: 'محتوای پس‌زمینه',
  playbook_fa: 'صحنه را خالی توصیف کن.',
  action: 'edit',
  prompt: 'an empty wall',
  scene_prompt: 'an empty shop',
  keep_seed: true,
  strength: 0.6,
  why_fa: 'فقط همان بخش عوض می‌شود.',
  expected_fa: 'دیوار خالی می‌شود.',
  cost_fa: 'روی همین رایانه با ComfyUI: بی‌هزینه؛ فقط پس‌زمینه پردازش می‌شود.',
  target: { place: 'this_pc', provider: 'comfy', model: 'flux', profile: '', title: 'Flux', edit: 'mask', max_chars: 0 },
  recut_engine: 'cloud',
  recut_needs_consent: true,
  on_product: 0,
  seen: false,
  retrieved: [],
  ...over,
});

/** The image route with generating and editing on `engine`, cutting out on this PC. */
export const imageRoute = (engine: Engine, ready: boolean): RouteView => ({
  choice: { generate: 'auto', edit: 'auto', cutout: 'auto' },
  route: { generate: { engine, fallback: false, ready }, edit: { engine, fallback: false, ready }, cutout: { engine: 'onnx', fallback: false, ready: true } },
  comfy_known: engine === 'comfy',
  onnx_cutout: true,
  cloud_generate: engine === 'cloud',
  cloud_edit: engine === 'cloud',
});

/** The local AI features as the settings list them: background removal off, with this verdict. */
export const localCutout = (status: VerdictStatus, reason: string | null): LocalAiView => ({
  features: [
    {
      feature: 'cutout',
      on: false,
      state: 'off',
      verdict: { feature: 'background_removal', status, reason, params: {} },
      download_bytes: 1,
      missing_bytes: 1,
      licences: [],
      model: 'ormbg',
      gpu: false,
      progress: null,
      error: null,
      test_ms: null,
      paused: false,
    },
  ],
});
