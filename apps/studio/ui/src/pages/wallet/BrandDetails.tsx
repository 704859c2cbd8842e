// One brand's subscription in detail: what it promises and how much of it is used, the automatic
// renewal of the plan and of each add-on, the brand's stored files, and the latest charges of work,
// each of which may be disputed with a support ticket.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { serverAddress } from '../../core/config';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import { useAction } from '../../core/useAction';
import type { AddOn as Addon, BrandPromisesView, BrandStorageView as Storage, PromiseRow } from '../../core/commands.gen';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { formatCount, formatDate, formatDateTime, formatFixed, formatUsd } from '../../widgets/format';
import { canDispute, receiptMoneyText, subscriptionState, type Receipt, type WalletBrand } from './money';

/** A size in the unit its limit (or the used amount) calls for. */
export function sizeText(bytes: number, unitOf: number): string {
  const [div, name] = unitOf >= 1073741824 ? [1073741824, 'گیگابایت'] : unitOf >= 1048576 ? [1048576, 'مگابایت'] : [1024, 'کیلوبایت'];
  const v = bytes / div;
  return `${formatFixed(v, Number.isInteger(Math.round(v * 10) / 10) ? 0 : 1)} ${name}`;
}

export function amountText(item: Pick<PromiseRow, 'unit' | 'limit' | 'used'>, value: number): string {
  if (item.unit === 'usd_n') return formatUsd(value);
  if (item.unit === 'bytes') return sizeText(value, item.limit ?? item.used);
  return formatCount(value);
}

/** The meter of an allowance: none when unlimited. */
export function promiseMeter(used: number, limit: number | null): { percent: number; tone: 'ok' | 'warn' | 'bad'; badge: string } | null {
  if (limit === null) return null;
  if (used >= limit) return { percent: 100, tone: 'bad', badge: 'تمام شده' };
  const warn = used * 5 >= limit * 4;
  return { percent: Math.floor((used * 100) / limit), tone: warn ? 'warn' : 'ok', badge: warn ? 'رو به پایان' : '' };
}

/** The notice over a brand's files in the read-only and deletion phases. */
export function storageNotice(s: Pick<Storage, 'objects' | 'phase' | 'read_only' | 'days_left' | 'delete_at'>): { tone: 'bad' | 'warn' | 'info'; text: string } | null {
  if (s.phase === 'delete_due')
    return {
      tone: 'bad',
      text: 'موعد پاک‌شدن فایل‌های این برند رسیده است. همین حالا اشتراک را تمدید کنید یا همهٔ فایل‌ها را دریافت کنید.',
    };
  if (s.phase === 'read_only') {
    const when =
      s.days_left === null ? ' به‌زودی' : ` ${formatCount(s.days_left)} روز دیگر${s.delete_at ? ` (${formatDate(s.delete_at)})` : ''}`;
    return {
      tone: s.days_left !== null && s.days_left <= 7 ? 'bad' : 'warn',
      text: `اشتراک این برند تمام شده است. فایل‌ها فقط‌خواندنی‌اند و${when} برای همیشه پاک می‌شوند. همین حالا همه را دریافت کنید یا اشتراک را تمدید کنید.`,
    };
  }
  if (s.read_only) return { tone: 'info', text: 'فضای این برند اکنون فقط‌خواندنی است (در حال جابه‌جایی). کمی بعد دوباره باز می‌شود.' };
  return null;
}

export function BrandDetails({ brand, rule, onChanged }: { brand: WalletBrand; rule: string; onChanged: () => void }) {
  const ids = { tenant: brand.tenant_id, business: brand.business_id };
  const [promises, setPromises] = useState<BrandPromisesView | null>(null);
  const [addons, setAddons] = useState<Addon[]>([]);
  const [error, setError] = useState('');
  const [status, setStatus] = useState('');
  const { reload: load } = useLoad(
    () => Promise.all([callCommand('brand_promises', ids), callCommand('brand_addons', ids)]),
    [brand.tenant_id, brand.business_id],
    {
      done: ([p, a]) => {
        setPromises(p);
        setAddons(a);
      },
      failed: (e) => setError(errorText(e)),
    },
  );

  // A switch tells the wallet of its change even when this box has closed meanwhile; the box's
  // own promises are read again whether it went through or not.
  const flipping = useAction(
    async (call: () => Promise<unknown>, _said: string) => {
      setError('');
      await call();
      onChanged();
    },
    {
      done: (_, _call, said) => {
        setStatus(said);
        load();
      },
      failed: (e) => {
        setError(errorText(e));
        load();
      },
    },
  );
  const switching = flipping.busy;
  const flip = (call: () => Promise<unknown>, said: string) => void flipping.run(call, said);

  const state = subscriptionState(brand).kind;
  const sub = brand.subscription;
  const planSwitch =
    state === 'none'
      ? { on: false, enabled: false, why: 'این برند اشتراک ندارد.' }
      : state === 'expired'
        ? { on: false, enabled: false, why: 'اشتراک تمام شده است؛ اشتراک تازه بخرید.' }
        : state === 'trial'
          ? { on: false, enabled: false, why: 'اشتراک آزمایشی خودش تمدید نمی‌شود؛ پس از پایان آن اشتراک بخرید.' }
          : { on: !sub?.cancel_at_end, enabled: true, why: '' };

  return (
    <div className={page.box} aria-label={`وعده‌های اشتراک «${brand.name}»`} role="region">
      <h4>وعده‌های اشتراک «{brand.name}»</h4>
      <p role="status">{status}</p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {!promises && !error && <p>در حال خواندن…</p>}
      {promises && !promises.active && <p>اشتراک این برند فعال نیست؛ وعده‌ها از وقتی اشتراک بخرید شروع می‌شود.</p>}
      {promises?.active && (
        <ul aria-label="وعده‌ها">
          {promises.items.map((item) => {
            const meter = promiseMeter(item.used, item.limit);
            const left = item.left ?? (item.limit !== null ? Math.max(0, item.limit - item.used) : 0);
            const extra = [
              item.bought_n ? `خریداری‌شده ${formatUsd(item.bought_n)}` : '',
              item.gift_n ? `هدیه ${formatUsd(item.gift_n)}` : '',
              item.refunded_n ? `برگشت‌داده‌شده در این دوره ${formatUsd(item.refunded_n)}` : '',
              typeof item.total_left_n === 'number' ? `کل قابل مصرف الان ${formatUsd(item.total_left_n)}` : '',
            ].filter(Boolean);
            return (
              <li key={item.key}>
                <strong>{item.label}</strong>
                {meter && (
                  <>
                    {' '}
                    <meter min={0} max={100} value={meter.percent} data-tone={meter.tone} />
                    {meter.badge && <span className={page.badge}> {meter.badge}</span>}
                  </>
                )}
                <br />
                {item.limit === null
                  ? `${amountText(item, item.used)} استفاده شده؛ سقفی ندارد`
                  : `${amountText(item, item.used)} از ${amountText(item, item.limit)} استفاده شده؛ ${amountText(item, left)} مانده`}
                {item.limit !== null && item.addon_part > 0
                  ? ` (${amountText(item, item.plan_part)} از پلن + ${amountText(item, item.addon_part)} از افزونه)`
                  : ''}
                {item.key === 'ai_credit' && extra.length > 0 && (
                  <>
                    <br />
                    از این میان: {extra.join(' · ')}
                  </>
                )}
                {item.period === 'day' && <p className={page.hint}>هر روز از نو شروع می‌شود</p>}
                {item.period === 'subscription' && item.renews_at && (
                  <p className={page.hint}>با تمدید اشتراک، {formatDate(item.renews_at)}، از نو شروع می‌شود</p>
                )}
                {item.scope === 'organisation' && (
                  <p className={page.hint}>
                    {item.source === 'template'
                      ? 'این سقف را سازمان تعیین کرده و بین برند‌های آن مشترک است'
                      : 'این مقدار بین همهٔ برند‌های سازمان مشترک است'}
                  </p>
                )}
              </li>
            );
          })}
        </ul>
      )}

      <h4>تمدید خودکار</h4>
      <p>
        اشتراک:{' '}
        <Button
          variant="secondary"
          role="switch"
          aria-checked={planSwitch.on}
          disabled={!planSwitch.enabled || switching}
          onClick={() =>
            flip(
              () => callCommand('plan_auto_renew', { ...ids, on: !planSwitch.on }),
              planSwitch.on ? 'تمدید خودکار اشتراک خاموش شد؛ اشتراک تا پایان همین دوره می‌ماند.' : 'تمدید خودکار اشتراک روشن شد.',
            )
          }
        >
          {planSwitch.on ? 'روشن' : 'خاموش'}
        </Button>{' '}
        {planSwitch.why}
      </p>
      {planSwitch.enabled && (
        <p className={page.hint}>
          {planSwitch.on
            ? `در پایان دوره${sub?.period_end ? ` (${formatDate(sub.period_end)})` : ''} اشتراک از کیف پول کسی که آن را خریده تمدید می‌شود.`
            : 'اشتراک در پایان همین دوره تمام می‌شود و خودش تمدید نمی‌شود.'}
        </p>
      )}
      <ul aria-label="افزونه‌ها">
        {addons.map((a) => {
          const active = a.status === 'active';
          const enabled = active && (a.auto_renew ? a.can_turn_off : a.can_turn_on);
          const why = !active
            ? 'این افزونه تمام شده است.'
            : enabled
              ? ''
              : a.auto_renew
                ? 'برای خاموش‌کردن تمدید این افزونه مجوز کافی ندارید.'
                : 'فقط کسی که این افزونه را خریده می‌تواند تمدید خودکار آن را روشن کند؛ کیف پول او پرداخت می‌کند.';
          return (
            <li key={a.id}>
              {a.title || a.dimension_fa || 'افزونه'}
              {a.quantity > 1 ? ` × ${formatCount(a.quantity)}` : ''} · {active ? `تا ${formatDate(a.period_end)}` : 'تمام شده'}{' '}
              {active && (
                <Button
                  variant="secondary"
                  role="switch"
                  aria-checked={a.auto_renew}
                  disabled={!enabled || switching}
                  onClick={() =>
                    flip(
                      () => callCommand('addon_auto_renew', { ...ids, addon: a.id, on: !a.auto_renew }),
                      a.auto_renew ? 'تمدید خودکار افزونه خاموش شد.' : 'تمدید خودکار افزونه روشن شد؛ از کیف پول شما پرداخت می‌شود.',
                    )
                  }
                >
                  {a.auto_renew ? 'روشن' : 'خاموش'}
                </Button>
              )}{' '}
              {why}
            </li>
          );
        })}
      </ul>
      <BrandStorageBox brand={brand} rule={rule} />
      {<BrandReceipts brand={brand} />}
    </div>
  );
}

function BrandStorageBox({ brand, rule }: { brand: WalletBrand; rule: string }) {
  const { settings } = useApp();
  const storageRead = useLoad(() => callCommand('brand_storage', { tenant: brand.tenant_id, business: brand.business_id }), [
    brand.tenant_id,
    brand.business_id,
  ]);
  const storage: Storage | null = storageRead.value ?? null;
  const error = storageRead.failed && !storageRead.loading ? errorText(storageRead.error) : '';
  const panelOpening = useAction(() => callCommand('open_panel_page', { serverUrl: serverAddress(settings), feature: 'billing' }));
  const panelError = panelOpening.message;
  const notice = storage ? storageNotice(storage) : null;
  return (
    <section aria-label={`فایل‌های «${brand.name}»`}>
      <h4>فایل‌های «{brand.name}»</h4>
      {error && (
        <p role="alert" className={page.error}>
          {error} <RetryButton onRetry={storageRead.reload} />
        </p>
      )}
      {!storage && !error && <p>در حال خواندن…</p>}
      {storage && <p>{storage.objects === 0 ? 'این برند هنوز فایلی ندارد.' : `${formatCount(storage.objects)} فایل`}</p>}
      {notice && (
        <p role={notice.tone === 'bad' ? 'alert' : undefined} data-tone={notice.tone}>
          {notice.text}
        </p>
      )}
      {storage && storage.objects > 0 && (
        <p>
          <Button
            variant="secondary"
            onClick={() => void panelOpening.run()}
          >
            دریافت همهٔ فایل‌ها در پنل وب
          </Button>{' '}
          فایل‌ها آنجا یکجا در یک فایل zip دریافت می‌شود.
        </p>
      )}
      {panelError && (
        <p role="alert" className={page.error}>
          {panelError}
        </p>
      )}
      {rule && <p className={page.hint}>{rule}</p>}
    </section>
  );
}

function BrandReceipts({ brand }: { brand: WalletBrand }) {
  const [receipts, setReceipts] = useState<Receipt[] | null>(null);
  const [next, setNext] = useState<number | null>(null);
  const [disputing, setDisputing] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [aiOk, setAiOk] = useState(false);
  const [sent, setSent] = useState<Record<string, string>>({});
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);
  // A page of receipts, added below those shown (a receipt shown already is not repeated).
  const paging = useAction(
    (before: number | null) => callCommand('brand_receipts', { tenant: brand.tenant_id, business: brand.business_id, before }),
    {
      done: (p) => {
        setReceipts((list) => [...(list ?? []), ...p.items.filter((r) => !(list ?? []).some((x) => x.id === r.id))]);
        setNext(p.next);
      },
      failed: (e) => setError(errorText(e)),
    },
  );
  const more = paging.run;
  useEffect(() => void more(null), [more, brand.tenant_id, brand.business_id]);
  useEffect(() => area.current?.focus(), [disputing]);
  const trimmed = text.trim();
  const sender = useAction(
    (r: Receipt) => {
      setError('');
      return callCommand('ticket_from_charge', { id: r.id, body: trimmed, aiOk });
    },
    {
      done: (ticket, r) => {
        setSent((s) => ({ ...s, [r.id]: ticket?.reference ?? '' }));
        setDisputing(null);
        setText('');
        setStatus(
          ticket?.reference
            ? `اعتراض شما ثبت شد؛ تیکت ${ticket.reference} ساخته شد. پاسخ را در «پشتیبانی» می‌بینید.`
            : 'اعتراض شما ثبت شد. پاسخ را در «پشتیبانی» می‌بینید.',
        );
      },
      failed: (e) => setError(errorText(e)),
    },
  );
  const sending = sender.busy;
  const send = (r: Receipt) => void sender.run(r);
  return (
    <section aria-label="آخرین کسر‌ها">
      <h4>آخرین کسر‌ها</h4>
      <p role="status">{status}</p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {!receipts && !error && <p>در حال خواندن کسر‌ها…</p>}
      {receipts && receipts.length === 0 && <p>هنوز کسری نیست.</p>}
      <ul>
        {(receipts ?? []).map((r) => (
          <li key={r.id}>
            {r.kind_fa} · {formatDateTime(r.created)} {r.status_fa && <span className={page.badge}>{r.status_fa}</span>}
            <br />
            {receiptMoneyText(r)}
            {r.reason_fa && <p className={page.hint}>{r.reason_fa}</p>}
            {r.id in sent ? (
              <p>اعتراض شما فرستاده شد{sent[r.id] ? ` (تیکت ${sent[r.id]})` : ''}.</p>
            ) : (
              canDispute(r) &&
              disputing !== r.id && (
                <Button variant="secondary" onClick={() => setDisputing(r.id)}>
                  اعتراض به این کسر
                </Button>
              )
            )}
            {disputing === r.id && (
              <div>
                <label className={page.field}>
                  چه چیزی درست نیست؟
                  <textarea ref={area} maxLength={2000} value={text} onChange={(e) => setText(e.target.value)} />
                </label>
                <p className={page.hint}>
                  یک تیکت پشتیبانی دربارهٔ همین کسر ساخته می‌شود؛ مبلغ در متن تیکت نمی‌آید و پشتیبان آن را کنار رسید می‌بیند.
                </p>
                <label>
                  <input type="checkbox" checked={aiOk} onChange={(e) => setAiOk(e.target.checked)} /> اجازه می‌دهم پاسخگوی خودکار
                  پشتیبانی هم این متن را بخواند
                </label>
                <Button disabled={sending || trimmed.length < 3 || trimmed.length > 2000} onClick={() => send(r)}>
                  {sending ? 'در حال فرستادن…' : 'فرستادن اعتراض'}
                </Button>
                <Button variant="secondary" onClick={() => setDisputing(null)}>
                  انصراف
                </Button>
              </div>
            )}
          </li>
        ))}
      </ul>
      {next !== null && (
        <Button variant="secondary" onClick={() => more(next)}>
          کسر‌های قدیمی‌تر
        </Button>
      )}
    </section>
  );
}
