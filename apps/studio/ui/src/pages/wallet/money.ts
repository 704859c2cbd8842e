// The wallet page's rules: a brand's subscription state and order in the list, the cart's checks,
// what an order offers to do, and the sentences of renewals and charges. Amounts are billionths of
// a dollar, times unix seconds.
import { formatCount, formatUsd, latinDigits, parseAmount } from '../../widgets/format';
import type { Order, WalletBrand, WorkReceipt } from '../../core/commands.gen';

export type { Order, OrderLine } from '../../core/commands.gen';

export type { WalletBrand } from '../../core/commands.gen';

export type SubscriptionKind = 'none' | 'trial' | 'active' | 'cancelled' | 'grace' | 'expired';

export const subscriptionBadges: Readonly<Record<SubscriptionKind, { text: string; tone: 'ok' | 'warn' | 'bad' }>> = {
  none: { text: 'این برند اشتراک ندارد', tone: 'bad' },
  trial: { text: 'آزمایشی', tone: 'ok' },
  active: { text: 'اشتراک فعال', tone: 'ok' },
  cancelled: { text: 'تمدید نمی‌شود', tone: 'warn' },
  grace: { text: 'مهلت پرداخت', tone: 'warn' },
  expired: { text: 'اشتراک تمام شده', tone: 'bad' },
};

const daysLeft = (t: number | null | undefined, now: number): number | null =>
  typeof t === 'number' ? Math.max(0, Math.ceil((t - now) / 86400)) : null;

/** The state of a brand's subscription and the whole days left of it. */
export function subscriptionState(
  brand: Pick<WalletBrand, 'subscription'>,
  now = Date.now() / 1000,
): { kind: SubscriptionKind; daysLeft: number | null } {
  const s = brand.subscription;
  if (!s) return { kind: 'none', daysLeft: null };
  if (s.status === 'grace') return { kind: 'grace', daysLeft: daysLeft(s.grace_until, now) };
  if (s.status === 'expired' || (typeof s.period_end === 'number' && s.period_end <= now)) return { kind: 'expired', daysLeft: 0 };
  if (s.trial) return { kind: 'trial', daysLeft: daysLeft(s.period_end, now) };
  if (s.cancel_at_end) return { kind: 'cancelled', daysLeft: daysLeft(s.period_end, now) };
  return { kind: 'active', daysLeft: daysLeft(s.period_end, now) };
}

const collator = new Intl.Collator('fa');

/** The selected brand first, then those without a working subscription, then the rest. */
export function sortWalletBrands<B extends WalletBrand>(brands: readonly B[], selectedId: string | null, now = Date.now() / 1000): B[] {
  const group = (b: B) => {
    if (b.business_id === selectedId) return 0;
    const kind = subscriptionState(b, now).kind;
    return kind === 'none' || kind === 'grace' || kind === 'expired' ? 1 : 2;
  };
  return [...brands].sort(
    (a, b) => group(a) - group(b) || collator.compare(a.name, b.name) || (a.business_id < b.business_id ? -1 : a.business_id > b.business_id ? 1 : 0),
  );
}

// ---- the cart ---------------------------------------------------------------------------------

export type CartKind = 'plan' | 'addon' | 'ai_credit' | 'wallet_topup';
export const cartKinds: readonly (readonly [CartKind, string])[] = [
  ['plan', 'اشتراک برند'],
  ['addon', 'افزونه'],
  ['ai_credit', 'اعتبار هوش مصنوعی'],
  ['wallet_topup', 'شارژ کیف پول'],
];
export const cartKindLabel = (kind: string) => cartKinds.find(([k]) => k === kind)?.[1] ?? kind;

export const MAX_CART_LINES = 20;
export const MAX_ADDON_QUANTITY = 1000;

export interface CartLine {
  key: string;
  kind: CartKind;
  businessId: string;
  productId: string;
  quantity: number;
  amountUsd: string;
}

export type CartProblem = 'brand' | 'product' | 'amount' | 'quantity' | 'plan_twice' | 'too_many';

export const cartProblems: Readonly<Record<CartProblem, string>> = {
  brand: 'برند را انتخاب کنید.',
  product: 'محصول را انتخاب کنید.',
  amount: 'مبلغ را به دلار و با حداکثر دو رقم اعشار بنویسید؛ باید بیشتر از صفر باشد.',
  quantity: `تعداد باید عددی صحیح بین ۱ تا ${formatCount(MAX_ADDON_QUANTITY)} باشد.`,
  plan_twice: 'این برند در سبد یک اشتراک دارد؛ آن را بردارید تا اشتراک دیگری بگذارید.',
  too_many: `سبد بیشتر از ${formatCount(MAX_CART_LINES)} قلم نمی‌گیرد.`,
};

export interface CartDraft {
  kind: CartKind;
  businessId: string;
  productId: string;
  quantity: string;
  amount: string;
}

/** The cart after adding the draft, or the problem that stops it. */
export function addCartLine(lines: readonly CartLine[], draft: CartDraft, newKey: () => string): CartLine[] | CartProblem {
  if (draft.kind !== 'wallet_topup' && !draft.businessId) return 'brand';
  if ((draft.kind === 'plan' || draft.kind === 'addon') && !draft.productId) return 'product';
  const base = { kind: draft.kind, businessId: draft.kind === 'wallet_topup' ? '' : draft.businessId };
  if (draft.kind === 'plan') {
    if (lines.some((l) => l.kind === 'plan' && l.businessId === draft.businessId)) return 'plan_twice';
    if (lines.length >= MAX_CART_LINES) return 'too_many';
    return [...lines, { ...base, key: newKey(), productId: draft.productId, quantity: 1, amountUsd: '' }];
  }
  if (draft.kind === 'addon') {
    const text = latinDigits(draft.quantity.trim());
    const quantity = /^\d+$/.test(text) ? Number(text) : NaN;
    if (!Number.isInteger(quantity) || quantity < 1 || quantity > MAX_ADDON_QUANTITY) return 'quantity';
    const same = lines.findIndex((l) => l.kind === 'addon' && l.businessId === draft.businessId && l.productId === draft.productId);
    if (same >= 0) {
      const sum = lines[same]!.quantity + quantity;
      if (sum > MAX_ADDON_QUANTITY) return 'quantity';
      return lines.map((l, i) => (i === same ? { ...l, quantity: sum } : l));
    }
    if (lines.length >= MAX_CART_LINES) return 'too_many';
    return [...lines, { ...base, key: newKey(), productId: draft.productId, quantity, amountUsd: '' }];
  }
  const amount = parseAmount(draft.amount, 2);
  if (amount === undefined) return 'amount';
  if (lines.length >= MAX_CART_LINES) return 'too_many';
  return [...lines, { ...base, key: newKey(), productId: '', quantity: 1, amountUsd: amount }];
}

// ---- orders -----------------------------------------------------------------------------------

export const orderStatusLabels: Readonly<Record<string, string>> = {
  quoted: 'پیش‌فاکتور',
  awaiting_payment: 'در انتظار پرداخت',
  fulfilled: 'انجام شد',
  needs_action: 'پرداخت شد؛ نیازمند اقدام',
  expired: 'منقضی شد',
  cancelled: 'لغو شد',
  failed: 'ناموفق',
  refund_review: 'بازپرداخت در بررسی',
  review: 'در بررسی پشتیبانی',
};

export const orderSourceLabels: Readonly<Record<string, string>> = {
  cart: 'سبد خرید',
  plan: 'خرید اشتراک',
  fund: 'اعتبار برای برند',
  renewal: 'تمدید خودکار',
  gift: 'هدیه از پشتیبانی',
};

export const orderStepLabels: Readonly<Record<string, string>> = {
  quoted: 'پیش‌فاکتور ساخته شد',
  pay_started: 'پرداخت شروع شد',
  intent_attached: 'رفتن به بانک آماده شد',
  paid: 'پرداخت رسید',
  fulfilled: 'سفارش انجام شد',
  needs_action: 'پرداخت شد؛ سفارش کامل نشد',
  review: 'در بررسی پشتیبانی',
  refund_review: 'بازپرداخت در بررسی',
  late_paid: 'پرداخت دیرهنگام به کیف پول رفت',
  cancelled: 'لغو شد',
  failed: 'ناموفق شد',
  expired: 'مهلت تمام شد',
};

export type OrderAction = 'pay' | 'bank' | 'cancel' | 'expired';

/** What an order offers in its state. */
export function orderActions(order: Pick<Order, 'status' | 'quote_expires' | 'pay_expires' | 'checkout_url'>, now = Date.now() / 1000): OrderAction[] {
  switch (order.status) {
    case 'quoted': {
      const live = typeof order.quote_expires === 'number' && order.quote_expires > now;
      return [live ? 'pay' : 'expired', 'cancel'];
    }
    case 'needs_action':
      return ['pay'];
    case 'awaiting_payment': {
      const open = order.pay_expires === null || order.pay_expires === undefined || order.pay_expires > now;
      const actions: OrderAction[] = ['cancel'];
      if (open && order.checkout_url.startsWith('https://')) actions.push('bank');
      if (!open) actions.push('expired');
      return actions;
    }
    default:
      return [];
  }
}

/** The order id of the address's one "order" parameter, when it is a plain id. */
export function orderParam(search: string): string | null {
  const all = new URLSearchParams(search).getAll('order');
  if (all.length !== 1) return null;
  return /^[A-Za-z0-9_-]{1,100}$/.test(all[0]!) ? all[0]! : null;
}

// ---- renewals and charges ---------------------------------------------------------------------

export function renewalSentence(r: { days: number; needed_n: number; wallet_n: number; shortfall_n: number }): string {
  const days = formatCount(r.days);
  if (!(r.needed_n > 0)) return `در ${days} روز آینده چیزی از کیف پول شما برای تمدید کم نمی‌شود.`;
  const head = `در ${days} روز آینده ${formatUsd(r.needed_n)} از کیف پول شما برای تمدید خودکار کم می‌شود.`;
  if (!(r.shortfall_n > 0)) return `${head} کیف پول شما برای آن کافی است.`;
  return `${head} کیف پول شما ${formatUsd(r.wallet_n)} دارد؛ ${formatUsd(r.shortfall_n)} کم است. کیف پول را شارژ کنید تا اشتراک قطع نشود.`;
}

export type Receipt = WorkReceipt;

/** What a charge took, held, gave back and could not take. */
export function receiptMoneyText(r: Pick<Receipt, 'charged_n' | 'held_n' | 'refunded_n' | 'unpaid_n'>): string {
  let text: string;
  if (!(r.charged_n > 0) && r.held_n > 0 && !(r.refunded_n > 0)) text = `در حال انجام؛ ${formatUsd(r.held_n)} نگه داشته شده`;
  else if (!(r.charged_n > 0)) text = 'چیزی کسر نشد';
  else if (!(r.refunded_n > 0)) text = `${formatUsd(r.charged_n)} کسر شد`;
  else if (r.refunded_n >= r.charged_n) text = `${formatUsd(r.charged_n)} کسر شد و همه‌اش برگشت`;
  else text = `${formatUsd(r.charged_n)} کسر شد؛ ${formatUsd(r.refunded_n)} برگشت`;
  if (r.unpaid_n > 0) text += r.charged_n > 0 ? `؛ ${formatUsd(r.unpaid_n)} هم گرفته نشد` : `؛ ${formatUsd(r.unpaid_n)} گرفته نشد`;
  return text;
}

/** A charge may be disputed while it took more than it gave back. */
export const canDispute = (r: Pick<Receipt, 'charged_n' | 'refunded_n'>) => r.charged_n > r.refunded_n;
