// The person's own data: everything the cloud keeps about them, fetched as one JSON text and saved
// where they choose. The text is kept nowhere else, so a failed write says so.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { saveJsonExport } from '../../widgets/fileDialog';

export function MyDataSection() {
  const alive = useAlive();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);

  const exportData = async () => {
    setBusy(true);
    setMessage(null);
    try {
      const text = await callCommand<string>('export_my_data');
      const written = await saveJsonExport('pelmora-my-data.json', text);
      if (alive.current) setMessage({ text: written ? 'داده‌های شما ذخیره شد.' : 'ذخیره لغو شد.', error: false });
    } catch (e) {
      if (alive.current) setMessage({ text: errorText(e), error: true });
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <section className={page.box} aria-labelledby="my-data-title">
      <h2 id="my-data-title" className={page.sectionTitle}>
        داده‌های من
      </h2>
      <p className={page.hint}>هر چه پلمورا دربارهٔ شما نگه می‌دارد (نقش‌ها، کامنت‌ها، مصرف، فعالیت) در یک فایل؛ رمز و کلید در آن نیست.</p>
      <Button variant="secondary" loading={busy} onClick={() => void exportData()}>
        دریافت داده‌های من
      </Button>
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? page.error : undefined}>
          {message.text}
        </p>
      )}
    </section>
  );
}
