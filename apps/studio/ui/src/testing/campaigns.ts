// Records of products, occasions, recipes, making jobs and photo folders the campaign and post tests
// start from.
import type { FolderFileList, MakeItemResult, MakeProgress, PlannedOutput, Product, RecipeEntry, UpcomingOccasion } from '../core/commands.gen';

/** A catalogue product with no photos and a price. */
export const product = (id: string, name: string, extra: Partial<Product> = {}): Product => ({
  id,
  name,
  category: '',
  colors: [],
  details: '',
  folder: '',
  photos: [],
  note: '',
  created_at: 0,
  updated_at: 0,
  price: '',
  old_price: '',
  price_note: '',
  in_stock: null,
  last_posted_at: null,
  ...extra,
});

/** An upcoming occasion `lead_days` ahead of its date. */
export const occasion = (id: string, title_fa: string, date: string, lead_days: number): UpcomingOccasion => ({
  id,
  title_fa,
  kind: 'national',
  date,
  days_left: 30,
  lead_days,
  in_lead: false,
  approx: false,
  custom: false,
});

/** One output of a plan at a day and time. */
export const plannedOutput = (date: string, time: string, kind: string, product_id: string, product_name: string): PlannedOutput => ({
  date,
  time,
  kind,
  product_id,
  product_name,
  scheduled_at: 0,
});

/** A making job's result for one output. */
export const makeResult = (state: string, extra: Partial<MakeItemResult> = {}): MakeItemResult => ({
  product_id: '',
  kind: 'post',
  state,
  post_id: null,
  picture: null,
  scheduled_at: null,
  error: null,
  notes: [],
  session_id: null,
  ...extra,
});

/** The progress of a making job. */
export const makeProgress = (job_id: string, state: string, done: number, total: number, extra: Partial<MakeProgress> = {}): MakeProgress => ({
  job_id,
  state,
  done,
  total,
  current: null,
  results: [],
  calendar: '',
  step: null,
  started_at: 0,
  stopping: false,
  text_calls: 0,
  ...extra,
});

/** A kept recipe as the native side answers its saving. */
export const recipeEntry = (id: string, title_fa: string, extra: Partial<RecipeEntry> = {}): RecipeEntry => ({
  schema: 'recipe/1',
  id,
  title_fa,
  owner: '',
  kinds: [],
  scenario: null,
  answers: {},
  templates: {},
  backdrop: null,
  schedule: false,
  notes: '',
  runs: 0,
  last_run_at: null,
  runnable: true,
  ...extra,
});

/** A folder listing of the given photos. */
export const folderFiles = (...names: string[]): FolderFileList => ({ files: names.map((rel_path) => ({ rel_path, size: 1000 })), truncated: false });
