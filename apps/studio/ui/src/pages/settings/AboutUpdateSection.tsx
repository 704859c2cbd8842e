// The studio's version and its update: check for a newer signed release, then install it.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { toPersianDigits } from '../../widgets/format';
import type { UpdateInfo } from '../../core/commands.gen';

export type { UpdateInfo } from '../../core/commands.gen';

type Phase = 'idle' | 'checking' | 'installing';

export function AboutUpdateSection() {
  const version = useLoad(() => callCommand('app_version').then((v) => (typeof v === 'string' ? v : null)), []).value ?? null;
  const [phase, setPhase] = useState<Phase>('idle');
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [checked, setChecked] = useState(false);
  const [error, setError] = useState('');
  const alive = useAlive();
  const check = async () => {
    setError('');
    setPhase('checking');
    try {
      const answer = await callCommand('update_check');
      if (!alive.current) return;
      setInfo(answer);
      setChecked(true);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setPhase('idle');
    }
  };
  const install = async () => {
    setError('');
    setPhase('installing');
    try {
      await callCommand('update_install');
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      setPhase('idle');
    }
  };
  return (
    <section id="about" className={page.box} aria-labelledby="about-title">
      <h2 id="about-title" className={page.sectionTitle}>
        درباره و به‌روزرسانی
      </h2>
      <p>
        نسخهٔ این استودیو: <b>{version === null ? '…' : toPersianDigits(version)}</b>
      </p>
      <>
        <p className={page.hint}>
          استودیو نسخهٔ تازه را از پلمورا خودتان می‌گیرد و پیش از نصب، امضای آن را می‌سنجد. نصب فقط با دکمهٔ شماست و کار‌ها و
          تنظیمات شما می‌ماند.
        </p>
        <Button variant="secondary" loading={phase === 'checking'} disabled={phase !== 'idle'} onClick={() => void check()}>
          {phase === 'checking' ? 'در حال بررسی…' : 'بررسی نسخهٔ تازه'}
        </Button>
        {checked && !error && info && !info.version && <p role="status">نسخهٔ شما تازه‌ترین است.</p>}
        {info?.version && (
          <div role="status">
            <p>{`نسخهٔ تازهٔ ${toPersianDigits(info.version)} آماده است.`}</p>
            {info.notes && <p className={page.hint}>{info.notes}</p>}
            <Button loading={phase === 'installing'} disabled={phase !== 'idle'} onClick={() => void install()}>
              {phase === 'installing' ? 'در حال دانلود و نصب؛ برنامه بسته می‌شود…' : `نصب نسخهٔ ${toPersianDigits(info.version)}`}
            </Button>
          </div>
        )}
        {error && (
          <p role="alert" className={page.error}>
            {error}
          </p>
        )}
      </>
    </section>
  );
}
