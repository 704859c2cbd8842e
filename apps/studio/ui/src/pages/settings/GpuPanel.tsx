// How the graphics card is shared between the local text model and picture work (developer mode):
// what the card holds now, the automatic switch, and freeing the card or loading the model back.
import { useCallback, useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import type { GpuSharingStatus } from '../../widgets/gpu/gpu';

const named = (text: string | null | undefined): text is string => typeof text === 'string' && text !== '';

export function gpuStatusSentence(status: GpuSharingStatus): string {
  if (named(status.switched)) return `مدل متنی «${status.switched}» برای ساخت تصویر از کارت گرافیک بیرون رفته و پس از پایان کار برمی‌گردد.`;
  if (status.router && named(status.loaded))
    return `مدل متنی «${status.loaded}» روی کارت گرافیک است${status.busy === true ? ' و همین حالا پاسخ می‌نویسد' : ' و بیکار است'}.`;
  if (status.router) return 'مدل متنی محلی الان روی کارت گرافیک نیست.';
  return 'مدل زبانی تنظیم‌شده روتر محلی قابل پرسش نیست (ابری است، کلید ندارد یا پاسخ نمی‌دهد)؛ استودیو آن را جابه‌جا نمی‌کند.';
}

export function GpuPanel() {
  const alive = useAlive();
  const [status, setStatus] = useState<GpuSharingStatus | null>(null);
  const [unreadable, setUnreadable] = useState(false);

  const load = useCallback(async () => {
    try {
      const read = await callCommand('gpu_status');
      if (!alive.current) return;
      setStatus(read);
      setUnreadable(false);
    } catch {
      if (alive.current) setUnreadable(true);
    }
  }, [alive]);
  useEffect(() => {
    void load();
  }, [load]);

  // A step may hand back what to show of its answer, applied only while the panel is open.
  const step = useAction((run: () => Promise<(() => void) | void>) => run(), { done: (show) => show?.() });
  const { busy } = step;
  const error = step.message;
  const act = step.run;

  const setAuto = (on: boolean) =>
    act(async () => {
      const written = await callCommand('gpu_set_auto_switch', { on });
      return () => setStatus((old) => (old ? { ...old, auto_switch: written?.auto_switch === true } : old));
    });
  const then = (call: () => Promise<unknown>) =>
    act(async () => {
      try {
        await call();
      } finally {
        await load();
      }
    });

  const shown = unreadable ? null : status;
  return (
    <section className={page.box} aria-labelledby="gpu-title">
      <h2 id="gpu-title">کارت گرافیک</h2>
      <p aria-live="polite">
        {shown ? gpuStatusSentence(shown) : unreadable ? 'وضعیت کارت گرافیک خوانده نشد.' : 'در حال خواندن وضعیت…'}
      </p>
      {shown && (
        <>
          <label>
            <input
              type="checkbox"
              checked={shown.auto_switch}
              disabled={busy}
              onChange={(e) => void setAuto(e.currentTarget.checked)}
            />{' '}
            اگر ساخت تصویر حافظهٔ گرافیک کم آورد و مدل متنی محلی بیکار بود، خودکار از کارت بیرونش ببر (بعد برمی‌گردد)
          </label>
          <div className={page.controls}>
            {named(shown.loaded) && !named(shown.switched) && (
              <Button variant="secondary" disabled={busy} onClick={() => void then(() => callCommand('gpu_free_text_model'))}>
                الان کارت را از مدل متنی آزاد کن
              </Button>
            )}
            {named(shown.switched) && (
              <Button variant="secondary" disabled={busy} onClick={() => void then(() => callCommand('gpu_restore_text_model'))}>
                مدل متنی را الان برگردان
              </Button>
            )}
          </div>
        </>
      )}
      <p className={page.hint}>استودیو فقط مدل متنی نشانی تنظیمات را جابه‌جا می‌کند؛ هرگز برنامهٔ دیگری را نمی‌بندد.</p>
      {error && <p role="alert">{error}</p>}
    </section>
  );
}
