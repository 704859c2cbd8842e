// A cart of several purchases priced by the cloud service: a brand's plan, an add-on, AI credit
// for a brand, a wallet top-up. Nothing is bought until the quoted order is paid.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount, formatUsd } from '../../widgets/format';
import {
  addCartLine,
  cartKindLabel,
  cartKinds,
  cartProblems,
  type CartDraft,
  type CartKind,
  type CartLine,
  type CartProblem,
  type Order,
  type WalletBrand,
} from './money';
import type { AddonOffer, PlanOffer } from '../../core/commands.gen';

export type PlanProduct = PlanOffer;
export type AddonProduct = AddonOffer;

const freshKey = () => crypto.randomUUID();

export function CartBox({
  brands,
  plans,
  addons,
  rule,
  onQuoted,
}: {
  brands: readonly WalletBrand[];
  plans: readonly PlanProduct[];
  addons: readonly AddonProduct[];
  rule: string;
  onQuoted: (order: Order) => void;
}) {
  const start = (kind: CartKind, brand?: string): CartDraft => ({
    kind,
    businessId: kind === 'wallet_topup' ? '' : (brand ?? brands[0]?.business_id ?? ''),
    productId: kind === 'plan' ? (plans[0]?.id ?? '') : kind === 'addon' ? (addons[0]?.id ?? '') : '',
    quantity: '1',
    amount: '',
  });
  const [lines, setLines] = useState<CartLine[]>([]);
  const [draft, setDraft] = useState<CartDraft>(() => start('plan'));
  const [problem, setProblem] = useState<CartProblem | null>(null);
  const [idem, setIdem] = useState(freshKey);
  const [status, setStatus] = useState('');
  const brandName = (id: string) => brands.find((b) => b.business_id === id)?.name ?? id;
  const productTitle = (l: CartLine) =>
    l.kind === 'plan' ? plans.find((p) => p.id === l.productId)?.title : addons.find((a) => a.id === l.productId)?.title;

  const add = () => {
    const next = addCartLine(lines, draft, freshKey);
    if (typeof next === 'string') return setProblem(next);
    setProblem(null);
    setLines(next);
    setIdem(freshKey());
    setDraft(start(draft.kind, draft.businessId || undefined));
  };

  const quoting = useAction(
    () => {
      setStatus('');
      return callCommand('cart_quote', {
        lines: lines.map((l) => ({
          kind: l.kind,
          business_id: l.businessId,
          product_id: l.productId,
          quantity: l.quantity,
          amount_usd: l.amountUsd,
        })),
        idem,
      });
    },
    {
      done: (order) => {
        setLines([]);
        setIdem(freshKey());
        setStatus('پیش‌فاکتور ساخته شد. قیمتش تا ۱۵ دقیقه نگه داشته می‌شود؛ پرداختش در «سفارش‌ها» پایین‌تر است.');
        onQuoted(order);
      },
    },
  );
  const { busy, message: error } = quoting;
  const quote = () => void quoting.run();

  const products = draft.kind === 'plan' ? plans : draft.kind === 'addon' ? addons : [];
  return (
    <section className={page.box} aria-labelledby="cart-title">
      <h2 id="cart-title" className={page.sectionTitle}>
        سبد خرید
      </h2>
      <p className={page.hint}>
        چند چیز را با هم بخرید. قیمت را خود سامانه می‌گوید، ارزش افزوده روی آن اضافه می‌شود و قیمت ۱۵ دقیقه نگه داشته می‌شود.
        چیزی تا پرداخت شما خریده نمی‌شود.
      </p>
      {rule && <p className={page.hint}>{rule}</p>}
      <div className={page.row}>
        <label className={page.field}>
          چه می‌خواهید بخرید؟
          <select
            value={draft.kind}
            onChange={(e) => {
              setDraft(start(e.target.value as CartKind));
              setProblem(null);
            }}
          >
            {cartKinds.map(([k, label]) => (
              <option key={k} value={k}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {draft.kind !== 'wallet_topup' && (
          <label className={page.field}>
            برای کدام برند؟
            <select value={draft.businessId} onChange={(e) => setDraft({ ...draft, businessId: e.target.value })}>
              {brands.map((b) => (
                <option key={b.business_id} value={b.business_id}>
                  {b.name}
                </option>
              ))}
            </select>
          </label>
        )}
        {(draft.kind === 'plan' || draft.kind === 'addon') && products.length > 0 && (
          <label className={page.field}>
            {draft.kind === 'plan' ? 'پلن' : 'افزونه'}
            <select value={draft.productId} onChange={(e) => setDraft({ ...draft, productId: e.target.value })}>
              {draft.kind === 'plan'
                ? plans.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.title}
                    </option>
                  ))
                : addons.map((a) => (
                    <option key={a.id} value={a.id}>
                      {a.title}
                      {a.dimension_fa ? ` (${a.dimension_fa})` : ''}
                    </option>
                  ))}
            </select>
          </label>
        )}
        {draft.kind === 'addon' && (
          <label className={page.field}>
            تعداد
            <input
              inputMode="numeric"
              value={draft.quantity}
              aria-invalid={problem === 'quantity' || undefined}
              onChange={(e) => setDraft({ ...draft, quantity: e.target.value })}
            />
          </label>
        )}
        {(draft.kind === 'ai_credit' || draft.kind === 'wallet_topup') && (
          <label className={page.field}>
            مبلغ (دلار)
            <input
              dir="ltr"
              inputMode="decimal"
              value={draft.amount}
              aria-invalid={problem === 'amount' || undefined}
              onChange={(e) => setDraft({ ...draft, amount: e.target.value })}
            />
          </label>
        )}
        <Button variant="secondary" onClick={add}>
          افزودن به سبد
        </Button>
      </div>
      {problem && (
        <p role="alert" className={page.error}>
          {cartProblems[problem]}
        </p>
      )}
      {lines.length === 0 ? (
        <p>سبد خالی است.</p>
      ) : (
        <ul aria-label="قلم‌های سبد">
          {lines.map((l) => (
            <li key={l.key}>
              {cartKindLabel(l.kind)}
              {(l.kind === 'plan' || l.kind === 'addon') && productTitle(l) ? `: ${productTitle(l)}` : ''}
              {l.quantity > 1 ? ` × ${formatCount(l.quantity)}` : ''}
              {l.amountUsd ? ` ${formatUsd(Number(l.amountUsd) * 1e9)}` : ''}
              {l.businessId ? ` — ${brandName(l.businessId)}` : ''}{' '}
              <Button
                variant="secondary"
                onClick={() => {
                  setLines(lines.filter((x) => x.key !== l.key));
                  setIdem(freshKey());
                }}
              >
                برداشتن
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Button disabled={busy || lines.length === 0} onClick={quote}>
        {busy ? 'لحظه‌ای صبر کنید…' : 'ساخت پیش‌فاکتور'}
      </Button>
      <p role="status">{status}</p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
    </section>
  );
}
