// Records of the templates pages' commands.
import type { TemplateProjectView } from '../core/commands.gen';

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
