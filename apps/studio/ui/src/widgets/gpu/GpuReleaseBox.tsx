// Offered when picture work failed because the local text model holds the graphics card: frees the
// card (once, or from now on automatically) and makes the picture again.
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../Button';

export function GpuReleaseBox({ onRetry }: { onRetry: () => void }) {
  const release = useAction(
    async (always: boolean) => {
      if (always) await callCommand('gpu_set_auto_switch', { on: true });
      await callCommand('gpu_free_text_model');
    },
    { done: () => onRetry() },
  );
  const { busy, message: error } = release;

  return (
    <div role="group" aria-label="آزاد کردن کارت گرافیک" className={page.box}>
      <div className={page.controls}>
        <Button disabled={busy} onClick={() => void release.run(false)}>
          {busy ? 'در حال آزاد کردن کارت گرافیک…' : 'آزاد کردن کارت گرافیک و ساخت دوباره'}
        </Button>
        <Button variant="secondary" disabled={busy} onClick={() => void release.run(true)}>
          از این پس خودکار آزاد کن
        </Button>
      </div>
      <p className={page.hint}>
        مدل متنی محلی فقط از کارت گرافیک بیرون می‌رود (بسته نمی‌شود) و چند دقیقه پس از پایان ساخت تصویر خودکار برمی‌گردد.
        اگر مدل زبانی ابری تنظیم کرده باشید، متن‌ها در این فاصله با آن نوشته می‌شوند.
      </p>
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
