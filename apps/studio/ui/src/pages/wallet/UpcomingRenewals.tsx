// What the next two weeks of automatic renewals take from the wallet, and whether it holds enough.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import { Button } from '../../widgets/Button';
import { formatCount, formatDate, formatUsd } from '../../widgets/format';
import { renewalSentence } from './money';
import type { RenewalsView as Renewals } from '../../core/commands.gen';

export function UpcomingRenewals({ reload, onTopup }: { reload: number; onTopup: () => void }) {
  const alive = useAlive();
  const [renewals, setRenewals] = useState<Renewals | null>(null);
  const [failed, setFailed] = useState(false);
  const generation = useRef(0);
  const read = useCallback(() => {
    const gen = ++generation.current;
    callCommand('renewals_upcoming', { days: 14 }).then(
      (r) => alive.current && gen === generation.current && setRenewals(r),
      () => alive.current && gen === generation.current && setFailed(true),
    );
  }, [alive]);
  useEffect(read, [read, reload]);
  useNativeEvent('account-changed', read);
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
