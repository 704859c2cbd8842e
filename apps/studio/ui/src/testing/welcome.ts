// Records of the welcome page's commands: the studio checks, the secretary and the brand's site.
import type {
  BrandBookAutofill,
  BrandFactsReply,
  BrandIdentityView,
  LibraryAddResult,
  LibraryOverview,
  LibraryStateCounts,
  SecretaryItem,
  SecretaryView,
} from '../core/commands.gen';

/** A library overview with the given state counts and nothing listed. */
export const libraryOverview = (counts: Partial<LibraryStateCounts> = {}): LibraryOverview => ({
  shoots: [],
  counts: { total: 0, raw: 0, selected: 0, rejected: 0, cutout: 0, edited: 0, templated: 0, ready: 0, no_product: 0, missing: 0, ...counts },
  tags: [],
  campaigns: [],
  products: [],
});

/** The brand identity with a logo or none. */
export const brandIdentity = (logo: string | null): BrandIdentityView => ({
  colors: [],
  placement: { corner: 'bottom_left', width_pct: 15, margin_pct: 3 },
  enabled: true,
  is_test: false,
  contact: { phone: '', address: '', website: '' },
  logo,
});

/** An open secretary suggestion. */
export const secretaryItem = (id: string, kind: string, route: string, title_fa = `پیشنهاد ${id}`): SecretaryItem => ({
  id,
  item_type: 'suggestion',
  kind,
  title_fa,
  detail_fa: `شرح ${id}`,
  priority: 'normal',
  due_at: null,
  state: 'open',
  snooze_until: null,
  origin: 'secretary',
  route,
  dedupe_key: id,
  announced: false,
  created_at: 0,
});

export const secretaryView = (suggestions: SecretaryItem[]): SecretaryView => ({ suggestions, today: [], later: [], notice: null, briefing: null });

/** The facts read from a brand's own site, waiting for the person's ticks. */
export const brandFacts = (token: string, extra: Partial<BrandFactsReply> = {}): BrandFactsReply => ({
  token,
  website: 'https://brand.test/',
  rows: [],
  logo: null,
  logo_preview: null,
  colors: [],
  pages: [],
  skipped: [],
  ...extra,
});

/** What the brand book autofill wrote: fields of `section.field` each. */
export const autofill = (fields: string[], website = ''): BrandBookAutofill => ({
  filled: fields.map((f) => {
    const [section = '', field = ''] = f.split('.');
    return { section, field, value: 'v', origin: 'cloud' };
  }),
  profile_read: true,
  website,
  read_only: false,
});

/** A folder added to the work library. */
export const libraryAdded = (added: number, left_out = 0): LibraryAddResult => ({
  shoot_id: 's1',
  reconciled: { added, changed: 0, back: 0, missing: 0 },
  left_out,
  truncated: false,
  unsupported_video: 0,
});
