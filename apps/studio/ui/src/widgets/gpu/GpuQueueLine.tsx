// One line about the GPU queue while picture work holds the card: how many jobs wait their turn.
// Shows nothing while the card is free and nobody waits.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useNativeEvent } from '../../core/useNativeEvent';
import { formatCount } from '../format';
import type { GpuQueueState } from './gpu';

function readState(value: unknown): GpuQueueState | null {
  if (typeof value !== 'object' || value === null) return null;
  const { running, waiting } = value as Record<string, unknown>;
  return { running: running === true, waiting: typeof waiting === 'number' && waiting > 0 ? waiting : 0 };
}

export function GpuQueueLine({ className }: { className?: string }) {
  const [state, setState] = useState<GpuQueueState>({ running: false, waiting: 0 });
  // An event that arrives before the first answer wins over that answer.
  const heard = useRef(false);

  useEffect(() => {
    let alive = true;
    callCommand('gpu_queue_view').then(
      (answer) => {
        const read = readState(answer);
        if (alive && read && !heard.current) setState(read);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  useNativeEvent('gpu-queue', (e) => {
    const read = readState(e.payload);
    if (!read) return;
    heard.current = true;
    setState(read);
  });

  if (!state.running && state.waiting === 0) return null;
  return (
    <p role="status" className={className}>
      {state.waiting > 0
        ? `کارت گرافیک هم‌اکنون با کار تصویری دیگری مشغول است؛ ${formatCount(state.waiting)} کار منتظر نوبت است و به ترتیب انجام می‌شود.`
        : 'کارت گرافیک مشغول ساخت تصویر است.'}
    </p>
  );
}
