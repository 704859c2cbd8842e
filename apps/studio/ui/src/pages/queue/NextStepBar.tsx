// The secretary's one suggested next step for a page.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { callCommand } from '../../core/bridge';
import type { NextStep } from '../../core/commands.gen';
import { isAppRoute } from '../../core/routes';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';


export function NextStepBar({ page: name, refreshKey }: { page: string; refreshKey?: unknown }) {
  const alive = useAlive();
  const navigate = useNavigate();
  const [step, setStep] = useState<NextStep | null>(null);
  const [changes, setChanges] = useState(0);
  useNativeEvent('secretary-changed', () => setChanges((n) => n + 1));
  useEffect(() => {
    callCommand('secretary_next', { page: name }).then(
      (s) => alive.current && setStep(s ?? null),
      () => alive.current && setStep(null),
    );
  }, [name, refreshKey, changes, alive]);
  // A step towards a page this studio does not have yet is no step.
  if (!step || !isAppRoute(step.route)) return null;
  return (
    <section className={page.box} aria-label="قدم بعدی">
      <strong>قدم بعدی: {step.title_fa}</strong>
      <p>{step.text_fa}</p>
      <div className={page.row}>
        <Button variant="secondary" onClick={() => navigate(step.route)}>
          {step.action_fa}
        </Button>
      </div>
    </section>
  );
}
