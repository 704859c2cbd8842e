// The person's orders: quotes, orders waiting at the bank, finished and failed ones, with their
// lines, totals, the wallet's and the bank's parts and the one action each state offers. The bank
// page opens in the system browser; coming back, "/wallet?order=<id>" focuses that order.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import { useAction } from '../../core/useAction';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount, formatDateTime, formatFixed, formatUsd, type Currency } from '../../widgets/format';
import { cartKindLabel, orderActions, orderSourceLabels, orderStatusLabels, orderStepLabels, type Order } from './money';

const BANK_OPENED = 'بانک در مرورگر سیستم باز شد؛ پس از پرداخت به همین‌جا برگردید.';

export function OrdersList({
  currencies,
  brandNames,
  focusId,
  reload,
}: {
  currencies: readonly Currency[];
  brandNames: Readonly<Record<string, string>>;
  focusId: string | null;
  reload: number;
}) {
  const [orders, setOrders] = useState<Order[] | null>(null);
  const [next, setNext] = useState<number | null>(null);
  const [open, setOpen] = useState<Record<string, Order | 'loading'>>({});
  const [runningId, setRunning] = useState<string | null>(null);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const focused = useRef<string | null>(null);
  const cards = useRef<Record<string, HTMLElement | null>>({});

  // The first page of orders; a read for a new `reload` also clears the failure shown once it lands.
  const clearing = useRef(true);
  const firstPage = useLoad(() => callCommand('orders_list', { before: null }), [reload], {
    done: (page) => {
      setOrders(page.items);
      setNext(page.next);
      if (clearing.current) setError('');
    },
    failed: (e) => setError(errorText(e)),
  });
  const again = firstPage.reload;
  const read = useCallback(
    (clear: boolean) => {
      clearing.current = clear;
      again();
    },
    [again],
  );
  // Every reload focuses the order again once the new list is in; what was said of the old one goes.
  useEffect(() => {
    clearing.current = true;
    focused.current = null;
    setStatus('');
  }, [reload]);
  useNativeEvent('account-changed', () => read(false));

  // An order's details; one that cannot be read opens with an empty timeline.
  const detailing = useAction(
    (id: string) => {
      setOpen((o) => ({ ...o, [id]: 'loading' }));
      return callCommand('orders_get', { id });
    },
    {
      done: (order, id) => setOpen((o) => ({ ...o, [id]: order })),
      failed: (_, id) => setOpen((o) => ({ ...o, [id]: { ...({} as Order), id, timeline: [] } })),
    },
  );
  const details = detailing.run;

  // The order to focus: opened in the list, or fetched and put first.
  const show = (id: string) => {
    const card = cards.current[id];
    card?.focus({ preventScroll: true });
    card?.scrollIntoView?.({ block: 'nearest' });
  };
  const fetching = useAction((id: string) => callCommand('orders_get', { id }), {
    done: (order, id) => {
      setOrders((list) => [order, ...(list ?? []).filter((o) => o.id !== order.id)]);
      setOpen((o) => ({ ...o, [order.id]: order }));
      setTimeout(() => show(id), 0);
    },
    failed: () => setError('این سفارش پیدا نشد؛ از فهرست سفارش‌ها آن را باز کنید.'),
  });
  const fetchFocused = fetching.run;
  useEffect(() => {
    if (!orders || !focusId || focused.current === focusId) return;
    focused.current = focusId;
    if (orders.some((o) => o.id === focusId)) {
      void details(focusId);
      setTimeout(() => show(focusId), 0);
      return;
    }
    void fetchFocused(focusId);
  }, [orders, focusId, details, fetchFocused]);

  // A step on one order; the list is read again whether it went through or not.
  const step = useAction(
    async (order: Order, action: 'pay' | 'bank' | 'cancel') => {
      setRunning(order.id);
      setError('');
      setStatus('');
      if (action === 'bank') {
        await callCommand('cart_back_to_bank', { id: order.id });
        return BANK_OPENED;
      }
      const after = await callCommand(action === 'pay' ? 'cart_checkout' : 'cart_cancel', { id: order.id });
      if (after.status === 'awaiting_payment') return BANK_OPENED;
      if (after.status === 'fulfilled') return 'سفارش انجام شد.';
      return action === 'cancel' ? 'سبد لغو شد.' : '';
    },
    {
      done: (said) => {
        if (said) setStatus(said);
        read(false);
      },
      failed: (e) => {
        setError(errorText(e));
        read(false);
      },
    },
  );
  const running = step.busy ? runningId : null;
  const act = (order: Order, action: 'pay' | 'bank' | 'cancel') => void step.run(order, action);

  const older = useAction((before: number) => callCommand('orders_list', { before }), {
    done: (more) => {
      setOrders((list) => [...(list ?? []), ...more.items.filter((o) => !(list ?? []).some((x) => x.id === o.id))]);
      setNext(more.next);
    },
    failed: (e) => setError(errorText(e)),
  });

  const gateway = (o: Order) => {
    const c = currencies.find((x) => x.code === o.currency);
    const d = c?.decimals ?? 0;
    return `${formatFixed(o.gateway_minor / 10 ** d, d)} ${c?.name_fa ?? o.currency}`;
  };

  return (
    <section className={page.box} aria-labelledby="orders-title">
      <h2 id="orders-title" className={page.sectionTitle}>
        سفارش‌ها
      </h2>
      <p role="status">{status}</p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {!orders && <p>در حال خواندن سفارش‌ها…</p>}
      {orders && orders.length === 0 && <p>هنوز سفارشی نیست. هر خرید شما اینجا با همهٔ جزئیاتش می‌آید.</p>}
      <ul aria-label="فهرست سفارش‌ها">
        {(orders ?? []).map((o) => {
          const actions = orderActions(o);
          const expired = actions.includes('expired');
          const shown = open[o.id];
          const payLabel =
            o.status === 'needs_action' ? 'تکمیل سفارش' : (o.preview?.gateway_n ?? 0) > 0 ? 'پرداخت و رفتن به بانک' : 'پرداخت از کیف پول';
          return (
            <li
              key={o.id}
              tabIndex={-1}
              ref={(el) => {
                cards.current[o.id] = el;
              }}
              className={page.box}
              data-testid={`order-${o.id}`}
            >
              <p>
                {orderSourceLabels[o.source] ?? o.source_fa} <span className={page.badge}>{orderStatusLabels[o.status] ?? o.status_fa}</span>{' '}
                {formatDateTime(o.created)}
              </p>
              <p>آنچه در سفارش بود</p>
              <ul>
                {o.lines.map((l, i) => (
                  <li key={i}>
                    {cartKindLabel(l.kind)}
                    {(l.kind === 'plan' || l.kind === 'addon') && l.title ? `: ${l.title}` : ''}
                    {l.quantity > 1 ? ` × ${formatCount(l.quantity)}` : ''}
                    {l.business_id && brandNames[l.business_id] ? ` — ${brandNames[l.business_id]}` : ''}
                    {l.offer &&
                      ` تخفیف «${l.offer.title}» (${formatFixed(l.offer.percent_bp / 100, l.offer.percent_bp % 100 ? 2 : 0)}٪): قیمت ${formatUsd(
                        l.offer.list_n,
                      )} بود، ${formatUsd(l.offer.discount_n)} کم شد`}
                  </li>
                ))}
              </ul>
              {o.lines.some((l) => l.offer?.renews_at_list_price) && <p>تمدید بعدی با قیمت عادی انجام می‌شود، نه با قیمت تخفیف‌دار.</p>}
              <p>
                {formatUsd(o.total_n)}
                {o.vat_n > 0 ? ` · با ارزش افزودهٔ ${formatUsd(o.vat_n)}` : ''}
              </p>
              {o.preview ? (
                <p>
                  از کیف پول: {formatUsd(o.preview.wallet_n)}
                  {o.preview.gateway_n > 0 ? ` · از بانک: ${gateway(o)}` : ''}
                </p>
              ) : (
                o.status !== 'quoted' && o.gateway_minor > 0 && <p>پرداخت بانکی: {gateway(o)}</p>
              )}
              {['failed', 'needs_action', 'review', 'refund_review', 'cancelled', 'expired'].includes(o.status) && o.reason_fa && (
                <p>{o.reason_fa}</p>
              )}
              {(expired || o.status === 'expired') &&
                (o.status === 'quoted' ? (
                  <p>قیمت این سبد منقضی شد؛ سبد را دوباره بسازید.</p>
                ) : (
                  <p>مهلت پرداخت تمام شد؛ اگر پولی کم شده به کیف پول شما برمی‌گردد.</p>
                ))}
              {o.status === 'quoted' && !expired && typeof o.quote_expires === 'number' && (
                <p>این قیمت تا {formatDateTime(o.quote_expires)} نگه داشته می‌شود.</p>
              )}
              <div className={page.controls}>
                {actions.includes('pay') && (
                  <Button disabled={running !== null} onClick={() => act(o, 'pay')}>
                    {running === o.id ? 'لحظه‌ای صبر کنید…' : payLabel}
                  </Button>
                )}
                {actions.includes('bank') && (
                  <Button disabled={running !== null} onClick={() => act(o, 'bank')}>
                    {running === o.id ? 'لحظه‌ای صبر کنید…' : 'رفتن به بانک'}
                  </Button>
                )}
                {actions.includes('cancel') && (
                  <Button variant="danger" disabled={running !== null} onClick={() => act(o, 'cancel')}>
                    لغو سبد
                  </Button>
                )}
                <Button
                  variant="secondary"
                  onClick={() =>
                    shown
                      ? setOpen((x) => {
                          const { [o.id]: _, ...rest } = x;
                          return rest;
                        })
                      : details(o.id)
                  }
                >
                  {shown ? 'بستن جزئیات' : 'جزئیات'}
                </Button>
              </div>
              {shown && (
                <div>
                  <p>گام‌های سفارش</p>
                  {shown === 'loading' ? (
                    <p>در حال خواندن…</p>
                  ) : (
                    <ul>
                      {(shown.timeline ?? []).map((s, i) => (
                        <li key={i}>
                          {orderStepLabels[s.step] ?? 'رویداد'} · {formatDateTime(s.at)}
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {next !== null && (
        <Button
          variant="secondary"
          onClick={() => void older.run(next)}
        >
          سفارش‌های قدیمی‌تر
        </Button>
      )}
    </section>
  );
}
