// The secretary's one suggested next step for a page.
import { useNavigate } from 'react-router';
import { callCommand } from '../../core/bridge';
import type { NextStep } from '../../core/commands.gen';
import { isAppRoute } from '../../core/routes';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';

export function NextStepBar({ page: name, refreshKey }: { page: string; refreshKey?: unknown }) {
  const navigate = useNavigate();
  const next = useLoad<NextStep | null>(() => callCommand('secretary_next', { page: name }).catch(() => null), [name, refreshKey]);
  useNativeEvent('secretary-changed', next.reload);
  const step = next.value ?? null;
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
