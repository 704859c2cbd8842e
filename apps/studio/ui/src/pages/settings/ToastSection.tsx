// Desktop notifications: the one switch for notices while the studio's window is not in front.
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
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
  const change = useAction((next: boolean) => callCommand('toast_set_enabled', { enabled: next }), {
    done: (_, next) => toast.set(next),
  });
  const error = change.message;
  if (enabled === null) return null;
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
        <input type="checkbox" checked={enabled} onChange={(e) => void change.run(e.currentTarget.checked)} /> اعلان دسکتاپ برای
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
