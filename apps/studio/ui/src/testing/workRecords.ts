// Records several page tests answer with: the brand as the native side writes it, the access
// view, the before-start check of a paid or local job.
import type { Access, BrandAccessView, Brand as NativeBrand, WorkEstimateView } from '../core/commands.gen';
import type { Brand } from '../core/types';

/** The brand record the native side writes next to a list, for an app brand of the tests. */
export const nativeBrand = (b: Brand): NativeBrand => ({
  id: b.id,
  tenant_id: b.tenant_id,
  name: b.name,
  tenant_name: b.tenant_name,
  role: b.role,
  policy: null,
  accounts: b.accounts,
  accounts_error: null,
});

/** The access view of brand b1 with the given permissions. */
export const accessView = (permissions: string[], over: Partial<Access> = {}): BrandAccessView => ({
  brand: 'b1',
  access: { roles: [], permissions, level: 0, org_wide: false, brand_role: null, human_only: [], ...over },
  at: null,
  error: null,
});

const passed = { ok: true, code: '', message: '' };

/** A before-start check that lets the job start (free, nothing to pay). */
export const estimate = (over: Partial<WorkEstimateView> = {}): WorkEstimateView => ({
  allowed: true,
  reason: null,
  permission: passed,
  finance: passed,
  subscription_ok: true,
  balance_n: 0,
  needed_n: 0,
  estimate_n: 0,
  after_n: 0,
  free: true,
  display: null,
  ...over,
});
