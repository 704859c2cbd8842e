// Records of the widgets' commands as the native side writes them, for the tests of the widgets
// and of the pages that show them.
import type { BrandAccessView, LibraryItemView, PreparedImage, QuotaRow } from '../core/commands.gen';

/** A work-library item of a raw photo, no tags, priority 0. */
export const libraryItem = (folder: string, rel_path: string, patch: Partial<LibraryItemView> = {}): LibraryItemView => ({
  folder,
  rel_path,
  kind: 'photo',
  size: 1000,
  mtime: 0,
  taken_at: '',
  shoot_id: '',
  product: '',
  campaign_id: '',
  priority: 0,
  state: 'raw',
  note: '',
  session_id: '',
  attempt: 0,
  missing: false,
  tags: [],
  ...patch,
});

/** The access view of brand b1 that `useAccess` reads, with these permissions. */
export const brandAccess = (permissions: string[]): BrandAccessView => ({
  brand: 'b1',
  access: { roles: [], permissions, level: 0, org_wide: false, brand_role: null, human_only: [] },
  at: null,
  error: null,
});

/** A brand's monthly usage row of this kind at this level. */
export const quotaRow = (kind: string, level: string, percent = 50): QuotaRow => ({
  kind,
  scope: 'brand',
  scope_id: 'b1',
  period: 'month',
  used: percent,
  limit_units: 100,
  percent,
  level,
  warn_pct: 80,
});

/** The answer of `prepare_image_for_canvas`: the photo taken into a project and drawn at this size. */
export const preparedImage = (project_id: string, path: string, width: number, height: number): PreparedImage => ({
  project_id,
  input: { path: `/ws/projects/${project_id}/inputs/photo.jpg`, sha256: 'in', size: 1000, source_rel: 'photo.jpg' },
  output: { path, width, height, upscaled: false, color: 'assumed_srgb', sha256: 'aa', bytes: 1000 },
});
