// The person's money: the wallet with its top-up requests, every brand with its subscription and AI
// credit, plans bought and credit given from the wallet, upcoming renewals, a cart paid in the
// browser with its orders, and the wallet's history. Every amount comes from the cloud service.
import { useEffect, useMemo, useRef, useState, type FormEvent, type RefObject } from 'react';
import { useLocation } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { WhyHint } from '../../widgets/WhyHint';
import {
  formatCount,
  formatDate,
  formatFixed,
  formatLocalAmount,
  formatPrice,
  formatUsd,
  fundingNote,
  parseAmount,
  purchaseNote,
  rateLine,
} from '../../widgets/format';
import { useAccountLocales } from '../../widgets/hooks';
import { BrandDetails } from './BrandDetails';
import { CartBox } from './CartBox';
import { OrdersList } from './OrdersList';
import { UpcomingRenewals } from './UpcomingRenewals';
import { orderParam, sortWalletBrands, subscriptionBadges, subscriptionState } from './money';
import type { PlansView as Plans, TopUpPayment as Topup, WalletView as Wallet } from '../../core/commands.gen';

export const topupMethods: readonly (readonly [string, string])[] = [
  ['card_transfer', 'کارت‌به‌کارت'],
  ['bank_transfer', 'واریز بانکی'],
  ['other', 'روش دیگر'],
];
export const topupStatusLabels: Readonly<Record<string, string>> = {
  pending: 'منتظر بررسی مدیر',
  approved: 'تأیید شد',
  rejected: 'رد شد',
  cancelled: 'لغو شد',
};

const rateNote = (rate: unknown): string => {
  const note = (rate as { note_fa?: unknown } | null)?.note_fa;
  return typeof note === 'string' ? note : '';
};

const newKey = (word: string) => `${word}:${crypto.randomUUID()}`;

type Panel = { kind: 'plan' | 'fund'; businessId: string; key: string } | null;

export function WalletPage() {
  const { selectedBrand } = useApp();
  const location = useLocation();
  const locales = useAccountLocales();
  const walletRead = useLoad(() => Promise.all([callCommand('account_me'), callCommand('account_plans')]), [selectedBrand?.id]);
  const wallet: Wallet | null = walletRead.value?.[0] ?? null;
  const plans: Plans | null = walletRead.value?.[1] ?? null;
  const loadError = walletRead.failed ? errorText(walletRead.error) : '';
  const load = walletRead.reload;
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [panel, setPanel] = useState<Panel>(null);
  const [chosenPlan, setChosenPlan] = useState('');
  const [fundAmount, setFundAmount] = useState('');
  const [details, setDetails] = useState<string | null>(null);
  const [renewalsReload, setRenewalsReload] = useState(0);
  const [ordersReload, setOrdersReload] = useState(0);
  // A way back from the bank ("/wallet?order=<id>", even to the order already shown) reads the
  // orders again, so that the card shows what the bank did.
  const linkedOrder = orderParam(location.search);
  const openedAt = useRef(location.key);
  useEffect(() => {
    if (linkedOrder && location.key !== openedAt.current) setOrdersReload((n) => n + 1);
  }, [linkedOrder, location.key]);
  const [quotedId, setQuotedId] = useState<string | null>(null);
  const [topupOpen, setTopupOpen] = useState<boolean | null>(null);
  const topupFirst = useRef<HTMLInputElement>(null);
  useNativeEvent('account-changed', load);

  const brands = useMemo(() => sortWalletBrands(wallet?.brands ?? [], selectedBrand?.id ?? null), [wallet, selectedBrand]);
  const withoutPlan = brands.filter((b) => subscriptionState(b).kind === 'none').length;
  usePageSummary(
    'wallet',
    'کیف پول و برند‌های من',
    wallet
      ? `کیف پول ${formatUsd(wallet.balance_n)}؛ ${formatCount(brands.length)} برند؛ ${formatCount(
          brands.filter((b) => !b.active).length,
        )} برند بدون اشتراک فعال.`
      : 'کیف پول شخص و اشتراک و اعتبار هر برند.',
  );

  const change = useAction(
    (action: () => Promise<string>) => {
      setStatus('');
      setError('');
      return action();
    },
    {
      done: (said) => {
        setStatus(said);
        load();
        setRenewalsReload((n) => n + 1);
      },
      failed: (e) => setError(errorText(e)),
    },
  );
  const busy = change.busy;
  const run = change.run;

  if (!wallet || !plans) {
    return (
      <div className={page.page}>
        <h1 className={page.title}>کیف پول و برند‌های من</h1>
        {loadError ? (
          <p role="alert" className={page.error}>
            {loadError} <RetryButton onRetry={load} />
          </p>
        ) : (
          <p role="status">در حال خواندن کیف پول…</p>
        )}
      </div>
    );
  }

  const currency = locales.currency;
  const showTopup = topupOpen ?? wallet.balance_n <= 0;
  const focusOrder = linkedOrder ?? quotedId;
  const planPrice = (id: string) => plans.items.find((p) => p.id === id);

  return (
    <div className={page.page}>
      <h1 className={page.title}>کیف پول و برند‌های من</h1>
      <p role="status">{status}</p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}

      <details open={brands.every((b) => subscriptionState(b).kind === 'none') || undefined}>
        <summary>چطور کار می‌کند؟</summary>
        <p aria-hidden="true">کیف پول شما ← برند آ: اشتراک + اعتبار · برند ب: اشتراک + اعتبار ← کارمند برند آ: هزینه از حساب آ</p>
        <ol className="fa-steps">
          <li>کیف پول مال شماست؛ هر برندی که عضوش هستید را از آن می‌توانید پر کنید.</li>
          <li>اشتراک مال برند است، نه شخص: برای هر برند یک اشتراک جدا می‌خرید. یک اشتراک چند برند را جلو نمی‌برد.</li>
          <li>
            اعتبار هوش مصنوعی هم مال برند است. کارمند وقتی در یک برند کار می‌کند، هزینه از حساب همان برند کم می‌شود، نه از جیب
            خودش و نه از برند دیگر.
          </li>
          <li>برندی که اشتراک ندارد هیچ کاری نمی‌کند، حتی اگر کیف پول شما پر باشد.</li>
          <li>همهٔ اعداد از خود پلمورا خوانده می‌شود؛ روی هر رایانه‌ای وارد شوید همین را می‌بینید.</li>
        </ol>
      </details>

      <section className={page.box} aria-labelledby="wallet-card">
        <h2 id="wallet-card" className={page.sectionTitle}>
          کیف پول من
        </h2>
        <p data-testid="balance" style={{ fontSize: '1.6em' }}>
          {formatPrice(wallet.display, locales.currencies)}
        </p>
        <p>
          {formatUsd(wallet.balance_n)} · {rateLine(locales.rate, currency)}
        </p>
        {rateNote(locales.rate) && <p>{rateNote(locales.rate)}</p>}
        <label className={page.field}>
          ارز نمایش
          <select
            value={locales.prefs?.currency ?? ''}
            disabled={busy || locales.currencies.length === 0}
            onChange={(e) => {
              const code = e.target.value;
              void run(async () => {
                await callCommand('account_set_prefs', { language: '', currency: code });
                locales.reload();
                return 'ارز نمایش عوض شد.';
              });
            }}
          >
            {locales.currencies.map((c) => (
              <option key={c.code} value={c.code}>
                {c.name_fa}
              </option>
            ))}
          </select>
        </label>
      </section>

      <details open={showTopup} onToggle={(e) => setTopupOpen((e.target as HTMLDetailsElement).open)}>
        <summary>شارژ کیف پول</summary>
        <TopupForm
          busy={busy}
          currencyCode={currency?.code ?? null}
          currencyName={currency?.name_fa ?? null}
          decimals={currency?.decimals ?? 0}
          firstField={topupFirst}
          onSend={(fields) =>
            run(async () => {
              await callCommand('account_topup', { ...fields });
              return 'درخواست شارژ فرستاده شد؛ پس از تأیید مدیر، کیف پول شما شارژ می‌شود.';
            })
          }
        />
      </details>

      <section className={page.box} aria-labelledby="my-brands">
        <h2 id="my-brands" className={page.sectionTitle}>
          برند‌های من
        </h2>
        <UpcomingRenewals
          reload={renewalsReload}
          onTopup={() => {
            setTopupOpen(true);
            setTimeout(() => topupFirst.current?.focus(), 0);
          }}
        />
        {brands.length === 0 && <p>هنوز عضو هیچ برندی نیستید.</p>}
        <ul aria-label="برند‌ها">
          {brands.map((b) => {
            const state = subscriptionState(b);
            const badge = subscriptionBadges[state.kind];
            const shows = (kind: 'plan' | 'fund') => panel?.kind === kind && panel.businessId === b.business_id;
            const chosen = planPrice(chosenPlan);
            const short = chosen ? chosen.price_n > wallet.balance_n : false;
            const parsedFund = parseAmount(fundAmount, 6);
            return (
              <li key={`${b.tenant_id}:${b.business_id}`} className={page.box} data-testid={`brand-${b.business_id}`}>
                <h3>
                  {b.name}{' '}
                  <span className={`${page.badge} ${badge.tone === 'ok' ? page.badgeOk : page.badgeWarn}`} data-tone={badge.tone}>
                    {badge.text}
                    {state.kind !== 'none' && state.kind !== 'expired' && state.daysLeft !== null
                      ? ` · ${formatCount(state.daysLeft)} روز مانده`
                      : ''}
                  </span>
                </h3>
                <p>
                  {b.tenant_name}
                  {b.plan_title ? ` · پلن ${b.plan_title}` : ''}
                  {b.business_id === selectedBrand?.id ? ' · برند باز' : ''}
                </p>
                <p>
                  اعتبار هوش مصنوعی: {formatLocalAmount(b.ai_total_n, locales.rate, currency)} ({formatUsd(b.ai_total_n)}
                  {b.plan_ai_n > 0 ? ` · سهم پلن ${formatUsd(b.plan_ai_n)}` : ''}
                  {b.plan_ai_n > 0 && b.plan_ends ? ` تا ${formatDate(b.plan_ends)}` : ''})
                </p>
                {state.kind === 'none' && <p>این برند اشتراک ندارد و هیچ کاری نمی‌کند. برای ادامه اشتراک بخرید.</p>}
                <div className={page.controls}>
                  <Button
                    variant="secondary"
                    disabled={busy}
                    onClick={() => {
                      setChosenPlan('');
                      setPanel(shows('plan') ? null : { kind: 'plan', businessId: b.business_id, key: newKey('buy') });
                    }}
                  >
                    {state.kind === 'none' || state.kind === 'expired' ? 'خرید اشتراک برای این برند' : 'تغییر یا تمدید پلن این برند'}
                  </Button>
                  <Button
                    variant="secondary"
                    disabled={busy || !b.active}
                    aria-describedby={!b.active ? `why-fund-${b.business_id}` : undefined}
                    onClick={() => {
                      setFundAmount('');
                      setPanel(shows('fund') ? null : { kind: 'fund', businessId: b.business_id, key: newKey('fund') });
                    }}
                  >
                    دادن اعتبار به این برند
                  </Button>
                  <WhyHint id={`why-fund-${b.business_id}`} when={!b.active}>
                    اعتبار فقط به برندی داده می‌شود که اشتراک فعال دارد.
                  </WhyHint>
                  {(state.kind === 'active' || state.kind === 'trial') && (
                    <Button
                      variant="danger"
                      disabled={busy}
                      onClick={() =>
                        run(async () => {
                          await callCommand('account_cancel_plan', { tenant: b.tenant_id, business: b.business_id });
                          return `اشتراک برند «${b.name}» تا پایان همین دوره می‌ماند و تمدید نمی‌شود.`;
                        })
                      }
                    >
                      لغو تمدید
                    </Button>
                  )}
                  <Button variant="secondary" onClick={() => setDetails(details === b.business_id ? null : b.business_id)}>
                    {details === b.business_id ? 'بستن وعده‌ها و تمدید' : 'وعده‌ها و تمدید'}
                  </Button>
                </div>

                {shows('plan') && (
                  <section aria-label={`پلن برای «${b.name}»`}>
                    <h4>پلن برای «{b.name}»</h4>
                    <ul aria-label="پلن‌های ماهانه">
                      {plans.items.map((p) => (
                        <li key={p.id}>
                          <strong>{p.title}</strong> {formatPrice(p.display ?? null, locales.currencies)} · {formatUsd(p.price_n)} در ماه
                          <br />
                          اعتبار هوش مصنوعی همراه: {formatUsd(p.ai_allowance_n)}
                          {typeof p.members === 'number' ? ` · تا ${formatCount(p.members)} عضو` : ''}
                          {p.promise.map(([label, value]) => (
                            <span key={label}>
                              <br />
                              {label}: {value}
                            </span>
                          ))}{' '}
                          <Button variant="secondary" onClick={() => setChosenPlan(p.id)} aria-pressed={chosenPlan === p.id}>
                            {chosenPlan === p.id ? 'انتخاب شده' : 'انتخاب'}
                          </Button>
                        </li>
                      ))}
                    </ul>
                    {plans.items.length === 0 && <p>هنوز پلنی برای فروش تعریف نشده است.</p>}
                    {plans.storage_rule && <p className={page.hint}>{plans.storage_rule}</p>}
                    {chosen && <p>{purchaseNote(b.name, formatPrice(chosen.display ?? null, locales.currencies))}</p>}
                    {chosen && short && (
                      <p role="alert">
                        موجودی کیف پول کافی نیست؛ {formatUsd(chosen.price_n - wallet.balance_n)} کم دارید. اول بالا‌تر کیف پول را شارژ کنید.
                      </p>
                    )}
                    <div className={page.controls}>
                      <Button
                        disabled={busy || !chosen || short}
                        onClick={() =>
                          chosen &&
                          run(async () => {
                            const bought = await callCommand('account_buy_plan', {
                              tenant: b.tenant_id,
                              business: b.business_id,
                              productId: chosen.id,
                              idem: panel!.key,
                            });
                            setPanel(null);
                            return typeof bought?.takes_effect === 'number' && bought.takes_effect > Date.now() / 1000
                              ? `پلن «${chosen.title}» برای برند «${b.name}» از ${formatDate(bought.takes_effect)} اجرا می‌شود.`
                              : `پلن «${chosen.title}» برای برند «${b.name}» خریده شد و از کیف پول شما کم شد.`;
                          })
                        }
                      >
                        تأیید و خرید
                      </Button>
                      <Button variant="secondary" onClick={() => setPanel(null)}>
                        انصراف
                      </Button>
                    </div>
                  </section>
                )}

                {shows('fund') && (
                  <section aria-label={`اعتبار هوش مصنوعی برای «${b.name}»`}>
                    <h4>اعتبار هوش مصنوعی برای «{b.name}»</h4>
                    <label className={page.field}>
                      مبلغ (دلار)
                      <input dir="ltr" inputMode="decimal" required value={fundAmount} onChange={(e) => setFundAmount(e.target.value)} />
                    </label>
                    {parsedFund && <p>{fundingNote(b.name, formatUsd(Number(parsedFund) * 1e9))}</p>}
                    <div className={page.controls}>
                      <Button
                        disabled={busy}
                        onClick={() => {
                          if (!parsedFund) {
                            setError('مبلغ را به دلار و با عدد درست بنویسید؛ مثلاً ۵ یا ۱۲٫۵.');
                            return;
                          }
                          void run(async () => {
                            await callCommand('account_fund', {
                              tenant: b.tenant_id,
                              business: b.business_id,
                              amountUsd: parsedFund,
                              idem: panel!.key,
                            });
                            setPanel(null);
                            return `اعتبار هوش مصنوعی برند «${b.name}» اضافه شد.`;
                          });
                        }}
                      >
                        تأیید و دادن اعتبار
                      </Button>
                      <Button variant="secondary" onClick={() => setPanel(null)}>
                        انصراف
                      </Button>
                    </div>
                  </section>
                )}

                {details === b.business_id && (
                  <BrandDetails
                    brand={b}
                    rule={plans.storage_rule}
                    onChanged={() => {
                      load();
                      setRenewalsReload((n) => n + 1);
                    }}
                  />
                )}
              </li>
            );
          })}
        </ul>
      </section>

      <CartBox
        brands={brands}
        plans={plans.items}
        addons={plans.addons}
        rule={plans.storage_rule}
        onQuoted={(order) => {
          setQuotedId(order.id);
          setOrdersReload((n) => n + 1);
        }}
      />
      <OrdersList
        currencies={locales.currencies}
        brandNames={Object.fromEntries(brands.map((b) => [b.business_id, b.name]))}
        focusId={focusOrder}
        reload={ordersReload}
      />

      <History
        wallet={wallet}
        currencies={locales.currencies}
        busy={busy}
        onCancel={(id) =>
          run(async () => {
            await callCommand('account_cancel_topup', { id });
            return 'درخواست شارژ لغو شد.';
          })
        }
      />
      {withoutPlan > 0 && <span hidden>{withoutPlan}</span>}
    </div>
  );
}

interface TopupFields {
  currency: string;
  amount: string;
  method: string;
  reference: string;
  note: string;
}

function TopupForm({
  busy,
  currencyCode,
  currencyName,
  decimals,
  firstField,
  onSend,
}: {
  busy: boolean;
  currencyCode: string | null;
  currencyName: string | null;
  decimals: number;
  firstField: RefObject<HTMLInputElement>;
  onSend: (fields: TopupFields) => Promise<void>;
}) {
  const [amount, setAmount] = useState('');
  const [method, setMethod] = useState('card_transfer');
  const [reference, setReference] = useState('');
  const [note, setNote] = useState('');
  const [problem, setProblem] = useState('');
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const parsed = parseAmount(amount, currencyCode ? decimals : 0);
    if (!currencyCode || !parsed) return setProblem('مبلغ را به همان ارز و با عدد درست بنویسید.');
    if (method !== 'other' && reference.trim() === '') return setProblem('شمارهٔ پیگیری پرداخت را بنویسید.');
    setProblem('');
    await onSend({ currency: currencyCode, amount: parsed, method, reference: reference.trim(), note: note.trim() });
    setAmount('');
    setReference('');
    setNote('');
  };
  return (
    <form aria-label="شارژ کیف پول" onSubmit={submit}>
      <label className={page.field}>
        مبلغ ({currencyName ?? 'به ارز نمایش'})
        <input ref={firstField} dir="ltr" inputMode="decimal" required value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      <label className={page.field}>
        روش پرداخت
        <select value={method} onChange={(e) => setMethod(e.target.value)}>
          {topupMethods.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label className={page.field}>
        شمارهٔ پیگیری
        <input dir="ltr" maxLength={100} value={reference} onChange={(e) => setReference(e.target.value)} />
      </label>
      <label className={page.field}>
        توضیح (اختیاری)
        <input maxLength={500} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <p className={page.hint}>
        مبلغ را واریز کنید و شمارهٔ پیگیری را بنویسید؛ مدیر بررسی و تأیید می‌کند و با نرخ همین لحظهٔ درخواست به دلار تبدیل می‌شود.
      </p>
      {problem && (
        <p role="alert" className={page.error}>
          {problem}
        </p>
      )}
      <Button type="submit" disabled={busy || !currencyCode}>
        {busy ? 'در حال فرستادن…' : 'فرستادن درخواست شارژ'}
      </Button>
    </form>
  );
}

function History({
  wallet,
  currencies,
  busy,
  onCancel,
}: {
  wallet: Wallet;
  currencies: readonly { code: string; decimals: number; name_fa: string }[];
  busy: boolean;
  onCancel: (id: string) => void;
}) {
  const n = wallet.topups.length + wallet.history.length;
  const pending = wallet.topups.some((t) => t.status === 'pending');
  const minor = (t: Topup) => {
    const c = currencies.find((x) => x.code === t.currency);
    const d = c?.decimals ?? 0;
    return `${formatFixed(t.amount_minor / 10 ** d, d)} ${c?.name_fa ?? t.currency}`;
  };
  return (
    <details open={pending || undefined}>
      <summary>شارژ‌ها و گردش کیف پول ({formatCount(n)})</summary>
      {n === 0 && <p>هنوز چیزی نیست.</p>}
      <ul aria-label="شارژ‌ها">
        {wallet.topups.map((t) => (
          <li key={t.id}>
            شارژ {minor(t)} · {topupStatusLabels[t.status] ?? t.status} · {formatDate(t.created)}
            {t.decision_note ? ` — ${t.decision_note}` : ''}{' '}
            {t.status === 'pending' && (
              <Button variant="secondary" disabled={busy} onClick={() => onCancel(t.id)}>
                لغو این درخواست
              </Button>
            )}
          </li>
        ))}
      </ul>
      <ul aria-label="گردش کیف پول">
        {wallet.history.map((h) => (
          <li key={h.id}>
            {h.kind_fa || h.kind} · {formatUsd(h.amount_n)} · {formatDate(h.created)}
            {h.note ? ` — ${h.note}` : ''}
          </li>
        ))}
      </ul>
    </details>
  );
}
