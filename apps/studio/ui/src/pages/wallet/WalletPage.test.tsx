import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { DEFAULT_SERVER_URL } from '../../core/config';
import type { Order, PlansView, WalletView } from '../../core/commands.gen';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { order, orderLine, planOffer, shown, subscription, walletBrand } from '../../testing/wallet';
import { amountText, promiseMeter, storageNotice } from './BrandDetails';
import {
  addCartLine,
  orderActions,
  orderParam,
  receiptMoneyText,
  renewalSentence,
  sortWalletBrands,
  subscriptionState,
  type CartDraft,
  type CartLine,
  type WalletBrand,
} from './money';

const NOW = 1_800_000_000;
const H = 3600;

const wb = (id: string, name: string, subscription: WalletBrand['subscription'], extra: Partial<WalletBrand> = {}): WalletBrand => ({
  tenant_id: 't1',
  tenant_name: 'مجموعه',
  business_id: id,
  name,
  plan_title: '',
  active: !!subscription,
  ai_total_n: 0,
  plan_ai_n: 0,
  plan_ends: null,
  subscription,
  ...extra,
});

describe('subscriptionState', () => {
  it.each([
    [null, 'none', null],
    [subscription({ status: 'active', period_end: NOW - H }), 'expired', 0],
    [subscription({ status: 'active', period_end: NOW + 36 * H }), 'active', 2],
    [subscription({ status: 'grace', grace_until: NOW + 10 * H }), 'grace', 1],
    [subscription({ status: 'grace' }), 'grace', null],
    [subscription({ status: 'expired', period_end: NOW + 9 * 86400 }), 'expired', 0],
    [subscription({ status: 'active', trial: true, period_end: NOW + 3 * 86400 }), 'trial', 3],
    [subscription({ status: 'active', cancel_at_end: true, period_end: NOW + 86400 }), 'cancelled', 1],
  ] as const)('%j is %s with %j days', (subscription, kind, days) =>
    expect(subscriptionState({ subscription }, NOW)).toEqual({ kind, daysLeft: days }),
  );
});

describe('sortWalletBrands', () => {
  it('puts the open brand first, then those without a working plan, then by name', () => {
    const brands = [
      wb('b1', 'ب', subscription({ status: 'active', period_end: NOW + 86400 })),
      wb('b2', 'آ', subscription({ status: 'active', period_end: NOW + 86400 })),
      wb('b3', 'ج', null),
      wb('b4', 'د', subscription({ status: 'grace' })),
      wb('b5', 'ی', null),
    ];
    expect(sortWalletBrands(brands, 'b5', NOW).map((b) => b.business_id)).toEqual(['b5', 'b3', 'b4', 'b2', 'b1']);
  });
});

describe('the cart', () => {
  const draft = (d: Partial<CartDraft>): CartDraft => ({ kind: 'plan', businessId: 'b1', productId: 'p1', quantity: '1', amount: '', ...d });
  let n = 0;
  const key = () => `k${++n}`;
  const add = (lines: CartLine[], ...drafts: Partial<CartDraft>[]) => {
    let cart: CartLine[] | string = lines;
    for (const d of drafts) {
      if (typeof cart === 'string') return cart;
      cart = addCartLine(cart, draft(d), key);
    }
    return cart;
  };

  it('takes one plan per brand', () => {
    expect(add([], {}, {})).toBe('plan_twice');
    expect(add([], {}, { businessId: 'b2' })).toHaveLength(2);
  });

  it('merges add-ons of the same product and keeps them within 1000', () => {
    const a = { kind: 'addon' as const, productId: 'a1' };
    const cart = add([], { ...a, quantity: '۶۰۰' }) as CartLine[];
    expect(cart[0]!.quantity).toBe(600);
    expect(addCartLine(cart, draft({ ...a, quantity: '500' }), key)).toBe('quantity');
    expect(addCartLine(cart, draft({ ...a, quantity: '0' }), key)).toBe('quantity');
    expect((addCartLine(cart, draft({ ...a, quantity: '400' }), key) as CartLine[])[0]!.quantity).toBe(1000);
  });

  it('reads amounts with Persian digits and two decimals at most', () => {
    expect((add([], { kind: 'ai_credit', amount: '۱۲٫۵' }) as CartLine[])[0]!.amountUsd).toBe('12.5');
    expect(add([], { kind: 'ai_credit', amount: '1.234' })).toBe('amount');
    expect(add([], { kind: 'wallet_topup', amount: '0' })).toBe('amount');
    expect(add([], { kind: 'ai_credit', businessId: '', amount: '5' })).toBe('brand');
    expect(add([], { kind: 'addon', productId: '' })).toBe('product');
    expect((add([], { kind: 'wallet_topup', businessId: 'b1', amount: '5' }) as CartLine[])[0]!.businessId).toBe('');
  });

  it('holds twenty lines but still merges into one', () => {
    const full: CartLine[] = Array.from({ length: 20 }, (_, i) => ({
      key: `f${i}`,
      kind: 'addon',
      businessId: 'b1',
      productId: `a${i}`,
      quantity: 1,
      amountUsd: '',
    }));
    expect(addCartLine(full, draft({ kind: 'wallet_topup', amount: '5' }), key)).toBe('too_many');
    expect((addCartLine(full, draft({ kind: 'addon', productId: 'a3', quantity: '2' }), key) as CartLine[])[3]!.quantity).toBe(3);
  });
});

describe('orderActions', () => {
  const o = (status: string, extra: object = {}) => ({ status, checkout_url: '', quote_expires: null, pay_expires: null, ...extra });
  it.each([
    [o('quoted', { quote_expires: NOW + 60 }), ['pay', 'cancel']],
    [o('quoted', { quote_expires: NOW - 1 }), ['expired', 'cancel']],
    [o('needs_action'), ['pay']],
    [o('awaiting_payment', { checkout_url: 'https://bank.test/pay' }), ['cancel', 'bank']],
    [o('awaiting_payment', { checkout_url: 'http://bank.test/pay' }), ['cancel']],
    [o('awaiting_payment', { checkout_url: 'https://bank.test/pay', pay_expires: NOW - 5 }), ['cancel', 'expired']],
    [o('fulfilled'), []],
  ])('%j offers %j', (order, actions) => expect(orderActions(order, NOW)).toEqual(actions));

  it('focuses only one plain order parameter', () => {
    expect(orderParam('?order=o-12')).toBe('o-12');
    expect(orderParam('?order=o-1&order=o-2')).toBeNull();
    expect(orderParam('?order=o%2F1')).toBeNull();
    expect(orderParam('')).toBeNull();
  });
});

describe('sentences', () => {
  it.each([
    [{ charged_n: 0, held_n: 2e9, refunded_n: 0, unpaid_n: 0 }, 'در حال انجام؛ ۲٫۰۰ دلار نگه داشته شده'],
    [{ charged_n: 0, held_n: 0, refunded_n: 0, unpaid_n: 1e9 }, 'چیزی کسر نشد؛ ۱٫۰۰ دلار گرفته نشد'],
    [{ charged_n: 3e9, held_n: 0, refunded_n: 0, unpaid_n: 0 }, '۳٫۰۰ دلار کسر شد'],
    [{ charged_n: 3e9, held_n: 0, refunded_n: 3e9, unpaid_n: 0 }, '۳٫۰۰ دلار کسر شد و همه‌اش برگشت'],
    [{ charged_n: 3e9, held_n: 0, refunded_n: 1e9, unpaid_n: 1e9 }, '۳٫۰۰ دلار کسر شد؛ ۱٫۰۰ دلار برگشت؛ ۱٫۰۰ دلار هم گرفته نشد'],
  ])('receipt %j reads %s', (r, text) => expect(receiptMoneyText(r)).toBe(text));

  it('renewals say whether the wallet holds enough', () => {
    expect(renewalSentence({ days: 14, needed_n: 0, wallet_n: 0, shortfall_n: 0 })).toBe(
      'در ۱۴ روز آینده چیزی از کیف پول شما برای تمدید کم نمی‌شود.',
    );
    expect(renewalSentence({ days: 14, needed_n: 5e9, wallet_n: 2e9, shortfall_n: 3e9 })).toContain('۳٫۰۰ دلار کم است');
  });

  it('allowance meters, sizes and file notices', () => {
    expect(promiseMeter(80, 100)).toEqual({ percent: 80, tone: 'warn', badge: 'رو به پایان' });
    expect(promiseMeter(79, 100)).toEqual({ percent: 79, tone: 'ok', badge: '' });
    expect(promiseMeter(100, 100)?.badge).toBe('تمام شده');
    expect(promiseMeter(5, null)).toBeNull();
    expect(amountText({ unit: 'bytes', limit: 2 * 1073741824, used: 536870912 }, 536870912)).toBe('۰٫۵ گیگابایت');
    const readOnly = (days_left: number) => storageNotice({ objects: 3, phase: 'read_only', read_only: true, days_left, delete_at: null });
    expect(readOnly(7)?.tone).toBe('bad');
    expect(readOnly(8)?.tone).toBe('warn');
  });
});

// ---- the page --------------------------------------------------------------------------------

const b1 = brand('b1', 'کافه نارنج');

function native(balance = 5e9) {
  let wallet: WalletView = {
    balance_n: balance,
    display: shown('IRR', '310000'),
    brands: [
      walletBrand('b1', 'کافه نارنج', subscription({ status: 'active', period_end: Date.now() / 1000 + 10 * 86400 }), { ai_total_n: 1e9 }),
      walletBrand('b2', 'نانوایی', null),
    ],
    topups: [],
    history: [],
  };
  const plans: PlansView = {
    items: [planOffer({ id: 'plan-basic', title: 'پایه', display: shown('IRR', '620000'), price_n: 10e9, ai_allowance_n: 2e9, members: 3, promise: [['عضو', '۳']] })],
    addons: [],
    vat_bp: null,
    currency: 'IRR',
    rate_u: null,
    rate_at: null,
    rate_stale: false,
    storage_rule: 'فایل‌ها ۳۰ روز نگه داشته می‌شود.',
  };
  const orders: Record<string, Order> = {};
  return signedInNative([b1], b1)
    .on('account_locales', { languages: [], currencies: [{ code: 'IRR', name_fa: 'ریال', name_en: 'Rial', symbol: '﷼', decimals: 0 }], suggested_language: 'fa', suggested_currency: 'IRR' })
    .on('account_prefs', { currency: 'IRR', language: 'fa', chosen: true })
    .on('account_me', () => wallet)
    .on('account_plans', plans)
    .on('renewals_upcoming', { days: 14, needed_n: 0, wallet_n: balance, shortfall_n: 0, items: [] })
    .on('account_fund', () => {
      wallet = { ...wallet, balance_n: wallet.balance_n - 2e9 };
      return wallet.balance_n;
    })
    .on('account_topup', () => ({ id: 'tp1', currency: 'IRR', amount_minor: 0, usd_n: 0, status: 'pending' }))
    .on('cart_quote', () => {
      const o = order('o-1', {
        lines: [orderLine({ kind: 'wallet_topup' })],
        total_n: 20e9,
        preview: { wallet_n: 0, gateway_n: 20e9, gateway_minor: 0, currency: 'IRR' },
        quote_expires: Date.now() / 1000 + 900,
      });
      orders['o-1'] = o;
      return o;
    })
    .on('orders_list', () => ({ items: Object.values(orders), next: null }))
    .on('orders_get', (args) => orders[args.id] ?? Promise.reject({ code: 'team.not_found' }))
    .on('cart_checkout', () => {
      orders['o-1'] = { ...orders['o-1']!, status: 'awaiting_payment', checkout_url: 'https://bank.test/pay/o-1', pay_expires: null };
      return orders['o-1'];
    });
}

const open = async (n: ReturnType<typeof native>, path = '/wallet') => {
  renderApp(n, path);
  await screen.findByRole('heading', { level: 1, name: 'کیف پول و برند‌های من' });
  await screen.findByText('کیف پول من');
  return n;
};

describe('wallet page', () => {
  it('numbers its explanation with Persian numbering', async () => {
    await open(native());
    const steps = screen.getByText(/^کیف پول مال شماست؛/).closest('ol');
    expect(steps).toHaveClass('fa-steps');
  });

  it('lists the open brand first and offers a plan to the one without', async () => {
    await open(native());
    const brands = within(screen.getByRole('list', { name: 'برند‌ها' })).getAllByRole('listitem', { name: '' });
    expect(brands[0]).toHaveTextContent('کافه نارنج');
    const b2 = screen.getByTestId('brand-b2');
    expect(b2).toHaveTextContent('این برند اشتراک ندارد و هیچ کاری نمی‌کند.');
    expect(within(b2).getByRole('button', { name: 'دادن اعتبار به این برند' })).toBeDisabled();
    expect(within(b2).getByRole('button', { name: 'خرید اشتراک برای این برند' })).toBeEnabled();
  });

  it('shows the shortfall and keeps the purchase closed when the wallet is short', async () => {
    await open(native(5e9));
    const b2 = screen.getByTestId('brand-b2');
    await userEvent.click(within(b2).getByRole('button', { name: 'خرید اشتراک برای این برند' }));
    await userEvent.click(within(b2).getByRole('button', { name: 'انتخاب' }));
    expect(within(b2).getByRole('alert')).toHaveTextContent('۵٫۰۰ دلار کم دارید');
    expect(within(b2).getByRole('button', { name: 'تأیید و خرید' })).toBeDisabled();
  });

  it('funds a brand with the key of its panel', async () => {
    const n = await open(native(50e9));
    const b1card = screen.getByTestId('brand-b1');
    await userEvent.click(within(b1card).getByRole('button', { name: 'دادن اعتبار به این برند' }));
    await userEvent.type(within(b1card).getByLabelText('مبلغ (دلار)'), '۲');
    await userEvent.click(within(b1card).getByRole('button', { name: 'تأیید و دادن اعتبار' }));
    await screen.findByText('اعتبار هوش مصنوعی برند «کافه نارنج» اضافه شد.');
    const [sent] = n.callsOf('account_fund');
    expect(sent).toMatchObject({ tenant: 't1', business: 'b1', amountUsd: '2' });
    expect(String(sent!.idem)).toMatch(/^fund:[0-9a-f-]{36}$/);
  });

  it('opens the top-up at a zero balance and asks a reference for a transfer', async () => {
    const n = await open(native(0));
    const form = screen.getByRole('form', { name: 'شارژ کیف پول' });
    await userEvent.type(within(form).getByLabelText('مبلغ (ریال)'), '500000');
    await userEvent.click(within(form).getByRole('button', { name: 'فرستادن درخواست شارژ' }));
    expect(within(form).getByRole('alert')).toHaveTextContent('شمارهٔ پیگیری پرداخت را بنویسید.');
    await userEvent.selectOptions(within(form).getByLabelText('روش پرداخت'), 'other');
    await userEvent.click(within(form).getByRole('button', { name: 'فرستادن درخواست شارژ' }));
    await waitFor(() => expect(n.callsOf('account_topup')).toHaveLength(1));
    expect(n.callsOf('account_topup')[0]).toEqual({ currency: 'IRR', amount: '500000', method: 'other', reference: '', note: '' });
  });

  it('quotes a cart and pays it at the bank', async () => {
    const n = await open(native());
    const cart = screen.getByRole('region', { name: 'سبد خرید' });
    await userEvent.selectOptions(within(cart).getByLabelText('چه می‌خواهید بخرید؟'), 'wallet_topup');
    await userEvent.type(within(cart).getByLabelText('مبلغ (دلار)'), '20');
    await userEvent.click(within(cart).getByRole('button', { name: 'افزودن به سبد' }));
    await userEvent.click(within(cart).getByRole('button', { name: 'ساخت پیش‌فاکتور' }));
    const order = await screen.findByTestId('order-o-1');
    expect(n.callsOf('cart_quote')[0]!.lines).toEqual([
      { kind: 'wallet_topup', business_id: '', product_id: '', quantity: 1, amount_usd: '20' },
    ]);
    await userEvent.click(within(order).getByRole('button', { name: 'پرداخت و رفتن به بانک' }));
    await screen.findByText('بانک در مرورگر سیستم باز شد؛ پس از پرداخت به همین‌جا برگردید.');
    expect(within(screen.getByTestId('order-o-1')).getByText('در انتظار پرداخت')).toBeInTheDocument();
    // The bank paid; its way back names the order the page already shows, which is read again.
    const paid = { ...((await n.invoke('orders_get', { id: 'o-1' })) as Order), status: 'fulfilled', checkout_url: '' };
    n.on('orders_list', { items: [paid], next: null }).on('orders_get', paid);
    act(() => n.emit('deep-link', '/wallet?order=o-1'));
    await waitFor(() => expect(within(screen.getByTestId('order-o-1')).getByText('انجام شد')).toBeInTheDocument());
    await waitFor(() => expect(screen.getByTestId('order-o-1')).toHaveFocus());
    expect(screen.queryByText('بانک در مرورگر سیستم باز شد؛ پس از پرداخت به همین‌جا برگردید.')).toBeNull();
  });

  it("opens the brand's files in the panel at the default address when none is set, and says why it could not", async () => {
    const n = native()
      .on('get_settings', { server_url: '', language: 'fa', llm_endpoint: '', allowed_folders: [] })
      .on('brand_promises', { active: true, plan_title: '', items: [] })
      .on('brand_addons', [])
      .on('brand_storage', { objects: 3, state: 'active', phase: 'active', read_only: false, day: null, days_left: null, delete_at: null })
      .on('brand_receipts', { items: [], next: null })
      .fail('open_panel_page', 'server.unreachable');
    await open(n);
    await userEvent.click(screen.getAllByRole('button', { name: 'وعده‌ها و تمدید' })[0]!);
    const files = await screen.findByRole('region', { name: 'فایل‌های «کافه نارنج»' });
    await userEvent.click(await within(files).findByRole('button', { name: 'دریافت همهٔ فایل‌ها در پنل وب' }));
    expect(n.callsOf('open_panel_page')).toEqual([{ serverUrl: DEFAULT_SERVER_URL, feature: 'billing' }]);
    expect(await within(files).findByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('focuses the order of the address after the bank', async () => {
    const n = native();
    n.on('orders_get', order('o-9', { status: 'fulfilled', total_n: 1e9, timeline: [{ step: 'paid', at: 2 }] }));
    await open(n, '/wallet?order=o-9');
    const card = await screen.findByTestId('order-o-9');
    await waitFor(() => expect(card).toHaveFocus());
    expect(within(card).getByText(/پرداخت رسید/)).toBeInTheDocument();
  });
});
