// What a long wait of the assistant looks like: how long it has taken, what is usual, and a way out
// when the model does not answer.
import { formatDuration } from '../widgets/elapsed';

export type WaitPhase = 'plan' | 'run';

interface Threshold {
  what: string;
  usual: string;
  slowFrom: number;
  stuckFrom: number;
}

export const WAIT_THRESHOLDS: Record<WaitPhase, Threshold> = {
  plan: { what: 'دستیار در حال برنامه‌ریزی است', usual: 'معمولاً ۱۰ تا ۶۰ ثانیه', slowFrom: 60, stuckFrom: 150 },
  run: { what: 'گام‌های برنامه در حال اجراست', usual: 'هر گام از چند ثانیه تا چند دقیقه', slowFrom: 180, stuckFrom: 600 },
};

/** Shown when the person gives up waiting; the call's late answer is ignored. */
export const CANCELLED_TEXT =
  'کار رها شد؛ اگر جوابی بیاید نادیده گرفته می‌شود. دوباره بنویسید یا اتصال مدل را در «تنظیمات» ببینید.';
export const SLOW_TEXT =
  'از زمان معمول بیشتر شد؛ مدل زبانی شاید شلوغ است یا کند جواب می‌دهد. برنامه هنوز زنده است و شمار بالا می‌رود؛ کمی صبر کنید.';
export const STUCK_TEXT =
  'خیلی بیشتر از معمول شد. اگر مدل جواب نمی‌دهد «انصراف» را بزنید و دوباره امتحان کنید؛ اتصال مدل را هم در «تنظیمات» ببینید.';

export function LongWaitNote({ phase, seconds, onCancel }: { phase: WaitPhase; seconds: number; onCancel: () => void }) {
  const t = WAIT_THRESHOLDS[phase];
  const late = seconds >= t.stuckFrom ? STUCK_TEXT : seconds >= t.slowFrom ? SLOW_TEXT : null;
  return (
    <div role="status">
      <p>
        {t.what}… <strong>{formatDuration(seconds)} گذشته است.</strong> {t.usual}.
      </p>
      {late && <p>{late}</p>}
      <button type="button" onClick={onCancel}>
        انصراف
      </button>
    </div>
  );
}
