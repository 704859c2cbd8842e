// The studio's version and its update: check for a newer signed release, then install it.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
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
  const check = useAction(
    () => {
      setError('');
      setPhase('checking');
      return callCommand('update_check');
    },
    {
      done: (answer) => {
        setInfo(answer);
        setChecked(true);
        setPhase('idle');
      },
      failed: (e) => {
        setError(errorText(e));
        setPhase('idle');
      },
    },
  );
  // An install that started keeps its phase; only a failure gives the buttons back.
  const install = useAction(
    () => {
      setError('');
      setPhase('installing');
      return callCommand('update_install');
    },
    {
      failed: (e) => {
        setError(errorText(e));
        setPhase('idle');
      },
    },
  );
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
        <Button variant="secondary" loading={phase === 'checking'} disabled={phase !== 'idle'} onClick={() => void check.run()}>
          {phase === 'checking' ? 'در حال بررسی…' : 'بررسی نسخهٔ تازه'}
        </Button>
        {checked && !error && info && !info.version && <p role="status">نسخهٔ شما تازه‌ترین است.</p>}
        {info?.version && (
          <div role="status">
            <p>{`نسخهٔ تازهٔ ${toPersianDigits(info.version)} آماده است.`}</p>
            {info.notes && <p className={page.hint}>{info.notes}</p>}
            <Button loading={phase === 'installing'} disabled={phase !== 'idle'} onClick={() => void install.run()}>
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
