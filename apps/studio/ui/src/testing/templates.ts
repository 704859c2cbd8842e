// Records of the templates pages' commands.
import type { LibraryProgress, TemplateProjectView } from '../core/commands.gen';

/** A template project with nothing placed yet. */
export const projectView = (project_id: string, over: Partial<TemplateProjectView> = {}): TemplateProjectView => ({
  project_id,
  template_id: 't1',
  title_fa: 'طرح',
  revision: 1,
  counter: 1,
  recipe: { texts: {}, images: {}, fills: {}, palette: {}, hidden: [] },
  slots: [],
  palette: [],
  brand_colors: [],
  missing_required: [],
  sample_photos: [],
  can_undo: false,
  can_redo: false,
  preview: null,
  formats: [],
  available: true,
  ...over,
});

/** A folder install's progress: running, over 12 files, none taken yet. */
export const libraryProgress = (over: Partial<LibraryProgress> = {}): LibraryProgress => ({
  job_id: 'j1',
  state: 'running',
  done: 0,
  total: 12,
  installed: 0,
  review: 0,
  skipped: 0,
  failed: 0,
  current: null,
  not_taken: [],
  undecided: 0,
  machine: null,
  waiting: false,
  ...over,
});
