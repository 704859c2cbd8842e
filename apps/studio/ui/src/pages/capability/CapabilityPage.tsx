// What this PC can do: a verdict per feature, the measured hardware, and the engines and services
// the studio talks to.
import { useCallback, useEffect, useState } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { toPersianDigits } from '../../widgets/format';
import {
  type CapabilityReport,
  type EngineState,
  type ServiceStatus,
  featureLabels,
  formatMegabytes,
  labelOf,
  serviceLabels,
  verdictReasonText,
  verdictStatusLabels,
} from './capability';
import './capability.css';
import { ComfyStatusLine } from './ComfyStatusLine';
import { isCommandBuilt } from '../../core/built';

export function useCapabilityReport() {
  const alive = useAlive();
  const [report, setReport] = useState<CapabilityReport | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const refresh = useCallback(async () => {
    setLoading(true);
    setError('');
    try {
      const next = await callCommand<CapabilityReport>('check_capability');
      if (alive.current) setReport(next);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { report, loading, error, refresh };
}

function StatusBadge({ status }: { status: string }) {
  return <span className={`status ${status}`}>{labelOf(verdictStatusLabels, status)}</span>;
}

function engineText(e: EngineState): string {
  if (e.state === 'ready') return `نسخهٔ ${e.version ?? ''}`;
  if (e.state === 'wrong_version') return `نسخهٔ ${e.found ?? ''} (لازم: ${e.pinned ?? ''})`;
  return 'پیدا نشد';
}

function serviceText(s: ServiceStatus): string {
  if (s.model) return s.model;
  if (s.version) return s.version;
  return s.reachable ? 'پاسخ می‌دهد' : 'پاسخ نمی‌دهد؛ اگر مدل محلی ندارید لازم نیست.';
}

export function CapabilityPage() {
  const { report, loading, error, refresh } = useCapabilityReport();
  usePageSummary('capability', 'توان این رایانه', 'قابلیت‌های استودیو روی این رایانه، سخت‌افزار سنجیده‌شده و موتور‌ها و سرویس‌ها.');

  if (loading && !report) {
    return (
      <div className={`${page.page} capability-page`}>
        <h1 className={page.title}>توان این رایانه</h1>
        <p role="status">در حال سنجش توان این رایانه...</p>
      </div>
    );
  }
  if (error || !report) {
    return (
      <div className={`${page.page} capability-page`}>
        <h1 className={page.title}>توان این رایانه</h1>
        <p role="alert" className={page.error}>
          {error || 'سنجش توان این رایانه انجام نشد.'}
        </p>
        <Button onClick={() => void refresh()}>تلاش دوباره</Button>
      </div>
    );
  }

  const p = report.profile;
  return (
    <div className={`${page.page} capability-page`}>
      <header className={page.controls}>
        <h1 className={page.title}>توان این رایانه</h1>
        <Button variant="secondary" disabled={loading} onClick={() => void refresh()}>
          سنجش دوباره
        </Button>
      </header>

      <section aria-labelledby="cap-features">
        <h2 id="cap-features">قابلیت‌ها روی این رایانه</h2>
        <ul>
          {report.verdicts
            .filter((v) => v.reason !== 'feature.not_ready')
            .map((v) => (
              <li key={v.feature} className={page.box}>
                <b>{labelOf(featureLabels, v.feature)}</b>
                <StatusBadge status={v.status} />
                {v.reason && <p className={page.hint}>{verdictReasonText(v)}</p>}
              </li>
            ))}
        </ul>
      </section>

      <section aria-labelledby="cap-hardware">
        <h2 id="cap-hardware">سخت‌افزار</h2>
        <div className="cards">
          <div className={page.box}>
            <h3>کارت گرافیک</h3>
            {p.gpus.length === 0 ? (
              <p>کارت گرافیک سخت‌افزاری پیدا نشد</p>
            ) : (
              p.gpus.map((g, i) => (
                <p key={i}>
                  <b>{g.name}</b>
                  <br />
                  {`${formatMegabytes(g.dedicated_mb)} حافظه`}
                  {g.free_mb !== null && g.free_mb !== undefined && ` · ${formatMegabytes(g.free_mb)} آزاد`}
                </p>
              ))
            )}
            <p>{`Vulkan: ${p.directml ? 'هست' : 'نیست'}`}</p>
          </div>
          <div className={page.box}>
            <h3>حافظهٔ رم</h3>
            <p>{formatMegabytes(p.ram_total_mb)}</p>
            <p>{`${formatMegabytes(p.ram_free_mb)} آزاد`}</p>
          </div>
          <div className={page.box}>
            <h3>پردازنده</h3>
            <p>{`${toPersianDigits(String(p.cpu_cores ?? 0))} هسته`}</p>
            <p>{p.cpu_name || 'نامشخص'}</p>
          </div>
          <div className={page.box}>
            <h3>لینوکس و دیسک</h3>
            <p>{typeof p.os_build === 'number' ? `ساخت ${toPersianDigits(String(p.os_build))}` : 'نسخهٔ لینوکس سنجیده نشد'}</p>
            <p>
              {`دیسک آزاد: ${formatMegabytes(p.disk_free_mb)} · `}
              {p.webview2 ? <bdi>{`WebKitGTK: ${p.webview2}`}</bdi> : 'WebKitGTK: پیدا نشد'}
            </p>
          </div>
        </div>
      </section>

      <section aria-labelledby="cap-engines">
        <h2 id="cap-engines">موتور‌ها و سرویس‌ها</h2>
        <ul>
          {Object.entries(p.engines ?? {}).map(([id, e]) => (
            <li key={`engine-${id}`} className={page.box}>
              <b>{id === 'lumara' ? 'Lumara (موتور قالب)' : id}</b> {engineText(e)}
              {e.state === 'ready' ? <StatusBadge status="available" /> : <StatusBadge status="unavailable" />}
            </li>
          ))}
          {Object.entries(report.services ?? {}).map(([id, s]) => (
            <li key={`service-${id}`} className={page.box}>
              <b>{labelOf(serviceLabels, id)}</b>{' '}
              {id === 'comfyui' && isCommandBuilt('comfy_status') ? <ComfyStatusLine /> : serviceText(s)}
              <StatusBadge status={s.reachable ? 'available' : 'unavailable'} />
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
