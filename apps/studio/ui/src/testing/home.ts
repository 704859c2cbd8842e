// Records of the template store the home page tests count.
import type { TemplateStoreRow } from '../core/commands.gen';

/** A template of the store in the given state ("installed", "available", "update"). */
export const storeTemplate = (template_id: string, state: string): TemplateStoreRow => ({
  template_id,
  title_fa: `قالب ${template_id}`,
  name: template_id,
  revision: 1,
  formats: ['instagram/post'],
  source_bytes: 0,
  installed_revision: state === 'available' ? null : 1,
  state,
  reference: null,
  downloading: false,
  local: false,
  library: false,
  tags: [],
  rank: 0,
  suggested: false,
  photo_place: false,
});
