// "Before you start": may this person start this AI work in this brand, and what will it cost.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../core/bridge';
import type { WorkEstimateView as WorkEstimate } from '../core/commands.gen';
import { useNativeEvent } from '../core/useNativeEvent';
import { formatDateTime, formatPrice, formatUsd, type Currency, type Price } from './format';
import { useAccountLocales } from './hooks';
import styles from './BeforeStartCheck.module.css';

export type { WorkEstimateView as WorkEstimate } from '../core/commands.gen';

export interface CheckLine {
  key: 'permission' | 'finance' | 'cost';
  title: string;
  good: boolean;
  text: string;
}

/** Units as the native side takes them: the whole part, at least 1. */
export const estimateUnits = (units: number) => Math.max(1, Math.trunc(Number.isFinite(units) ? units : 1));

function amount(price: Price | null | undefined, billionths: number | undefined, currencies: readonly Currency[]): string {
  return price ? `${formatPrice(price, currencies)} (${formatUsd(billionths)})` : formatUsd(billionths);
}

/** The box's three lines for an answer. */
export function checkLines(e: WorkEstimate, currencies: readonly Currency[]): CheckLine[] {
  const permissionOk = !!e.permission?.ok;
  const financeOk = !!e.finance?.ok;
  let cost: string;
  if (e.free) cost = 'این کار هزینهٔ هوش مصنوعی ندارد.';
  else {
    const rateAt = e.display?.needed?.rate_at;
    const rate = typeof rateAt === 'number' && rateAt > 0 ? ` — نرخ دلار در ${formatDateTime(rateAt)}` : '';
    cost = `حدود ${amount(e.display?.needed, e.estimate_n, currencies)} از اعتبار برند کم می‌شود و پس از کار ${amount(e.display?.after, e.after_n, currencies)} می‌ماند${rate}.`;
  }
  return [
    {
      key: 'permission',
      title: 'اجازه',
      good: permissionOk,
      text: permissionOk
        ? 'شما در این برند اجازهٔ این کار را دارید و مسدود یا محدود نشده‌اید.'
        : e.permission?.message || 'این کار در این برند برای شما مجاز نیست.',
    },
    {
      key: 'finance',
      title: 'اشتراک و اعتبار',
      good: financeOk,
      text: financeOk
        ? 'اشتراک این برند فعال است و اعتبار کافی دارد.'
        : e.finance?.message || (e.subscription_ok ? 'اعتبار هوش مصنوعی این برند کافی نیست.' : 'این برند اشتراک ندارد.'),
    },
    { key: 'cost', title: 'هزینه', good: true, text: cost },
  ];
}

export interface BeforeStartCheckProps {
  kind: string;
  units?: number;
  onAnswer?: (allowed: boolean | null) => void;
}

/** Shows nothing until an answer arrives; a failure (or no estimate command) answers null. */
export function BeforeStartCheck({ kind, units = 1, onAnswer }: BeforeStartCheckProps) {
  const { currencies } = useAccountLocales();
  const [answer, setAnswer] = useState<WorkEstimate | null>(null);
  const [ask, setAsk] = useState(0);
  const report = useRef(onAnswer);
  report.current = onAnswer;
  const sent = estimateUnits(units);

  useEffect(() => {
    let alive = true;
    setAnswer(null);
    callCommand('work_estimate', { kind, units: sent }).then(
      (e) => {
        if (!alive) return;
        setAnswer(e ?? null);
        report.current?.(e ? !!e.allowed : null);
      },
      () => {
        if (!alive) return;
        setAnswer(null);
        report.current?.(null);
      },
    );
    return () => {
      alive = false;
    };
  }, [kind, sent, ask]);
  useNativeEvent('account-changed', () => setAsk((n) => n + 1));

  return (
    <section className={styles.box} aria-label="پیش از شروع" hidden={!answer}>
      {answer && (
        <>
          <h3 className={styles.title}>پیش از شروع</h3>
          <ul className={styles.lines} aria-live="polite">
            {checkLines(answer, currencies).map((line) => (
              <li key={line.key} className={line.good ? styles.good : styles.bad}>
                <span aria-hidden="true">{line.key === 'cost' ? '≈' : line.good ? '✓' : '✕'}</span> <strong>{line.title}</strong>
                {line.key !== 'cost' && <span> {line.good ? 'بله' : 'خیر'}</span>}
                <span className={styles.text}>{line.text}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
