// Desktop notifications: the one switch for notices while the studio's window is not in front.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';

export function ToastSection() {
  const toast = useLoad(
    () =>
      callCommand('toast_enabled').then(
        (on) => on !== false,
        () => true,
      ),
    [],
  );
  const enabled = toast.value ?? null;
  const setEnabled = toast.set;
  const [error, setError] = useState('');
  const alive = useAlive();
  if (enabled === null) return null;
  const change = async (next: boolean) => {
    setError('');
    try {
      await callCommand('toast_set_enabled', { enabled: next });
      if (alive.current) setEnabled(next);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };
  return (
    <section className={page.box} aria-labelledby="toast-title">
      <h2 id="toast-title" className={page.sectionTitle}>
        اعلان‌های دسکتاپ
      </h2>
      <p className={page.hint}>
        وقتی پنجرهٔ استودیو جلو نیست، کار تازه، درخواست تأیید یا اشاره‌ای که همکارتان فرستاده با یک اعلان دسکتاپ خبر داده
        می‌شود؛ فقط عنوان همان اعلان نشان داده می‌شود.
      </p>
      <label>
        <input type="checkbox" checked={enabled} onChange={(e) => void change(e.currentTarget.checked)} /> اعلان دسکتاپ برای
        کار‌ها، تأیید‌ها و اشاره‌ها
      </label>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
    </section>
  );
}
