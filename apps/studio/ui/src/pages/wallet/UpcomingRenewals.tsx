// What the next two weeks of automatic renewals take from the wallet, and whether it holds enough.
import { callCommand } from '../../core/bridge';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import { Button } from '../../widgets/Button';
import { formatCount, formatDate, formatUsd } from '../../widgets/format';
import { renewalSentence } from './money';

export function UpcomingRenewals({ reload, onTopup }: { reload: number; onTopup: () => void }) {
  const read = useLoad(() => callCommand('renewals_upcoming', { days: 14 }), [reload]);
  const renewals = read.value ?? null;
  const failed = read.failed;
  useNativeEvent('account-changed', read.reload);
  return (
    <section aria-labelledby="renewals-title">
      <h3 id="renewals-title">تمدید‌های پیش رو</h3>
      {!renewals && (failed ? <p>تمدید‌های پیش رو خوانده نشد.</p> : <p role="status">در حال خواندن تمدید‌ها…</p>)}
      {renewals && (
        <>
          <p>{renewalSentence(renewals)}</p>
          {renewals.shortfall_n > 0 && (
            <Button variant="secondary" onClick={onTopup}>
              رفتن به شارژ کیف پول
            </Button>
          )}
          <ul aria-label="تمدید‌ها">
            {renewals.items.map((r, i) => (
              <li key={`${r.business_id}:${r.title}:${i}`}>
                {formatDate(r.renews_at)} · {r.brand_name ? `${r.brand_name} — ` : ''}
                {r.kind === 'addon' ? 'افزونه: ' : ''}
                {r.title}
                {r.quantity > 1 ? ` × ${formatCount(r.quantity)}` : ''} {formatUsd(r.total_n)} با ارزش افزوده ·{' '}
                {r.auto_renew ? (r.with_subscription ? 'تمدید خودکار' : 'با اشتراک تمدید نمی‌شود') : 'خودش تمدید نمی‌شود'}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
