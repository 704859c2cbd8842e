// Records of the frame's, the catalogue's and the setup pages' commands, for their tests.
import type {
  AccountView,
  BrandMemoryEntry,
  GpuSharingStatus,
  NoticePage,
  NotificationsView,
  OnboardingProgress,
  Product,
  ProductionJobSummary,
  RecipeEntry,
  RuleProposal,
  ScenarioView,
  SetupView,
  SlotView,
  TemplateProjectSummary,
  TemplateStoreRow,
  UpdateInfo,
} from '../core/commands.gen';

/** The welcome questions with nothing to offer: the frame sends nobody to the welcome page. */
export const noOnboarding: OnboardingProgress = { total: 0, answered: 0, skipped: 0, open: 0, offer: false, questions: [] };

/** A setup checklist with no groups, stages or items. */
export const setupView = (over: Partial<SetupView> = {}): SetupView => ({
  version: 1,
  version_seen: 1,
  first_run: false,
  groups: [],
  items: [],
  mcp_path: null,
  stages: [],
  machine: { tier: 'standard', title_fa: 'رایانهٔ معمولی', scenario_fa: 'ابری', notes_fa: [] },
  ...over,
});

/** The update check's answer: this version is out (null: none newer than 0.6.9). */
export const updateInfo = (version: string | null, current = '0.6.9'): UpdateInfo => ({ current, version, notes: '' });

/** The notices page and the collaboration notifications with only an unread count. */
export const noticePage = (unread: number): NoticePage => ({ items: [], next: null, unread });
export const collabNotifications = (unread: number): NotificationsView => ({ items: [], unread });

/** The account of a brand's owner with no plan and no usage read yet. */
export const ownerAccount = (brand: string, over: Partial<AccountView> = {}): AccountView => ({
  brand,
  role: 'owner',
  usage: null,
  plan: null,
  limits: [],
  storage_near_full: false,
  own_keys_allowed: null,
  at: 1710936000,
  error: null,
  ...over,
});

/** A row of the template store. */
export const storeRow = (template_id: string, title_fa: string, state: string, over: Partial<TemplateStoreRow> = {}): TemplateStoreRow => ({
  template_id,
  title_fa,
  name: template_id,
  revision: 1,
  formats: [],
  source_bytes: 0,
  installed_revision: null,
  state,
  reference: null,
  downloading: false,
  local: false,
  library: false,
  tags: [],
  rank: 0,
  suggested: false,
  photo_place: false,
  ...over,
});

/** A template project as the projects list shows it. */
export const projectSummary = (project_id: string, title_fa: string, over: Partial<TemplateProjectSummary> = {}): TemplateProjectSummary => ({
  project_id,
  template_id: 't1',
  title_fa,
  updated_at: 1760000000,
  preview: null,
  available: true,
  ...over,
});

/** A slot of a template project, empty and shown. */
export const slotView = (id: string, kind: string, role: string, over: Partial<SlotView> = {}): SlotView => ({
  id,
  role,
  kind,
  label_fa: null,
  required: false,
  max_chars: null,
  lines: null,
  direction: null,
  text: null,
  sample: null,
  image: null,
  hidden: false,
  color: null,
  ...over,
});

/** A rule an agent proposes for the brand book. */
export const ruleProposal = (id: string, text: string, over: Partial<RuleProposal> = {}): RuleProposal => ({
  id,
  scope: 'all',
  text,
  from: 'agent',
  key: id,
  created_at: 1,
  ...over,
});

/** An entry of the brand's memory. */
export const memoryEntry = (id: string, kind: string, text: string, over: Partial<BrandMemoryEntry> = {}): BrandMemoryEntry => ({
  id,
  kind,
  tag: '',
  text,
  detail: '',
  weight: 1,
  uses: 0,
  hidden: false,
  origin: 'person',
  created_at: 1,
  last_used_at: 0,
  ...over,
});

/** A catalogue product with one photo, no sales facts and never posted. */
export const catalogProduct = (id: string, name: string, folder: string, over: Partial<Product> = {}): Product => ({
  id,
  name,
  category: '',
  colors: [],
  details: '',
  folder,
  photos: [{ rel_path: `${id}.jpg`, color: '', position: 0, folder: '' }],
  note: '',
  created_at: 1760000000,
  updated_at: 1760000000,
  price: '',
  old_price: '',
  price_note: '',
  in_stock: null,
  last_posted_at: null,
  ...over,
});

/** A production recipe of the brand with nothing filled in. */
export const recipeEntry = (id: string, over: Partial<RecipeEntry> = {}): RecipeEntry => ({
  schema: 'recipe/1',
  id,
  title_fa: id,
  owner: 'brand',
  kinds: ['post'],
  scenario: null,
  answers: {},
  templates: {},
  backdrop: null,
  schedule: true,
  notes: '',
  runs: 0,
  last_run_at: null,
  runnable: true,
  ...over,
});

/** A production job a closed program left unfinished. */
export const productionJob = (id: string, over: Partial<ProductionJobSummary> = {}): ProductionJobSummary => ({
  id,
  origin: 'catalog',
  state: 'interrupted',
  total: 0,
  done: 0,
  failed: 0,
  text_calls: 0,
  created_at: 1760000000,
  finished_at: null,
  ...over,
});

/** The card's sharing between the local text model and picture work. */
export const gpuSharing = (over: Partial<GpuSharingStatus> = {}): GpuSharingStatus => ({
  router: false,
  loaded: null,
  busy: null,
  switched: null,
  auto_switch: false,
  ...over,
});

/** An advertising scenario with no questions and no series. */
export const scenarioView = (id: string, title_fa: string, over: Partial<ScenarioView> = {}): ScenarioView => ({
  id,
  title_fa,
  family: 'product',
  per: 'product',
  formats: ['post'],
  needs: [],
  blocks: [],
  template_query: { roles_required: [], promotion: false, occasion: null },
  brief_fa: '',
  checks: [],
  series: [],
  available: true,
  run_formats: [],
  ...over,
});
