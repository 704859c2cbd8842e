// Records of the widgets' commands as the native side writes them, for the tests of the widgets
// and of the pages that show them.
import type { LibraryItemView } from '../core/commands.gen';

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
