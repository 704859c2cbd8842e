// Records of the wallet's commands: the wallet, the plans on offer and cart orders.
import type { AddonOffer, DisplayAmountRow, Order, OrderLine, PlanOffer, SubscriptionRow, WalletBrand } from '../core/commands.gen';

/** An amount shown in a local currency. */
export const shown = (currency: string, text: string): DisplayAmountRow => ({ currency, minor: null, text, rate_u: null, rate_at: null, stale: false });

/** A subscription of the given status, the rest as an ordinary monthly plan. */
export const subscription = (over: Partial<SubscriptionRow>): SubscriptionRow => ({
  status: 'active',
  product_code: 'basic',
  period_end: null,
  grace_until: null,
  cancel_at_end: false,
  trial: false,
  ...over,
});

/** A brand of tenant t1 in the wallet's list. */
export const walletBrand = (id: string, name: string, sub: SubscriptionRow | null, over: Partial<WalletBrand> = {}): WalletBrand => ({
  tenant_id: 't1',
  tenant_name: 'مجموعه',
  business_id: id,
  name,
  plan_title: '',
  active: sub !== null,
  ai_total_n: 0,
  plan_ai_n: 0,
  plan_ends: null,
  subscription: sub,
  ...over,
});

export const planOffer = (over: Partial<PlanOffer> & Pick<PlanOffer, 'id' | 'title'>): PlanOffer => ({
  code: over.id,
  description: '',
  price_n: 0,
  ai_allowance_n: 0,
  members: null,
  features: [],
  promise: [],
  display: null,
  ...over,
});

export const addonOffer = (over: Partial<AddonOffer> & Pick<AddonOffer, 'id' | 'title'>): AddonOffer => ({
  code: over.id,
  description: '',
  dimension: 'storage',
  dimension_fa: 'فضا',
  amount: 1,
  price_n: 0,
  display: null,
  ...over,
});

export const orderLine = (over: Partial<OrderLine> & Pick<OrderLine, 'kind'>): OrderLine => ({
  title: '',
  business_id: '',
  quantity: 1,
  amount_n: 0,
  vat_n: 0,
  fulfilled: false,
  offer: null,
  ...over,
});

/** A cart order of the given status with nothing to pay yet. */
export const order = (id: string, over: Partial<Order> = {}): Order => ({
  id,
  source: 'cart',
  source_fa: '',
  status: 'quoted',
  status_fa: '',
  reason_fa: '',
  currency: 'IRR',
  spend_n: 0,
  vat_n: 0,
  topup_n: 0,
  payable_n: 0,
  total_n: 0,
  wallet_n: 0,
  gateway_n: 0,
  gateway_minor: 0,
  quote_expires: null,
  pay_expires: null,
  checkout_url: '',
  created: 1,
  paid: null,
  fulfilled: null,
  lines: [],
  preview: null,
  timeline: [],
  ...over,
});
