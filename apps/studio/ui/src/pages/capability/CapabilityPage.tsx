// What this PC can do: a verdict per feature, the measured hardware, the tools and template fonts
// the studio installs from its own files, and the engines and services the studio talks to.
import { useCallback, useEffect, useRef, useState } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import type { FontStatus, ToolStatus } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { toPersianDigits } from '../../widgets/format';
import {
  type CapabilityReply,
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
import { useScrollToHash } from '../../widgets/hooks';

export function useCapabilityReply() {
  const alive = useAlive();
  const [report, setReport] = useState<CapabilityReply | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const refresh = useCallback(async () => {
    setLoading(true);
    setError('');
    try {
      const next = await callCommand('check_capability');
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

/**
 * The tool and font lists, each with its own error, and their installs: one install at a time for
 * both lists, marked by the tool id or "font:" + the font id. A tool install measures the PC again
 * (`onToolInstalled`); a font install does not. Both lists are read again with each new
 * measurement the person asks for (`measured` counts them).
 */
function useToolsAndFonts(onToolInstalled: () => unknown, measured: number) {
  const alive = useAlive();
  const [tools, setTools] = useState<ToolStatus[]>([]);
  const [toolsError, setToolsError] = useState('');
  const [fonts, setFonts] = useState<FontStatus[]>([]);
  const [fontsError, setFontsError] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const busyRef = useRef(false);

  useLoad(() => callCommand('tools_status'), [measured], {
    done: (rows) => {
      setTools(rows);
      setToolsError('');
    },
    failed: (e) => setToolsError(errorText(e)),
  });
  useLoad(() => callCommand('fonts_status'), [measured], {
    done: (rows) => {
      setFonts(rows);
      setFontsError('');
    },
    failed: (e) => setFontsError(errorText(e)),
  });

  const install = async (marker: string, run: () => Promise<void>, fail: (text: string) => void) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(marker);
    fail('');
    try {
      await run();
    } catch (e) {
      if (alive.current) fail(errorText(e));
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(null);
    }
  };

  const installTool = (toolId: string) =>
    install(
      toolId,
      async () => {
        const rows = await callCommand('tools_install', { toolId });
        if (!alive.current) return;
        setTools(rows);
        await onToolInstalled();
      },
      setToolsError,
    );

  const installFont = (fontId: string) =>
    install(
      `font:${fontId}`,
      async () => {
        const rows = await callCommand('fonts_install', { fontId });
        if (alive.current) setFonts(rows);
      },
      setFontsError,
    );

  return { tools, toolsError, fonts, fontsError, busy, installTool, installFont };
}

function toolStateText(t: ToolStatus): string {
  if (t.state === 'ready') {
    return t.source === 'studio' ? `نصب‌شده توسط استودیو، نسخهٔ ${t.version ?? ''}` : `روی این رایانه، نسخهٔ ${t.version ?? ''}`;
  }
  if (t.state === 'wrong_version') return `نسخهٔ دیگری پیدا شد (${t.found ?? ''}؛ لازم: ${t.version ?? ''})`;
  if (t.state === 'corrupt') return 'نسخهٔ استودیو سالم نیست و باید دوباره نصب شود';
  return 'پیدا نشد';
}

function fontStateText(f: FontStatus): string {
  if (f.state === 'ready') return 'برای این کاربر نصب است';
  if (f.state === 'other') return 'نسخهٔ دیگری از این قلم روی این رایانه نصب است و همان به کار می‌رود';
  if (f.state === 'corrupt') return 'فایل قلم سالم نیست و باید دوباره نصب شود';
  return 'نصب نیست؛ با انتخاب قالبی که به آن نیاز دارد خودکار نصب می‌شود';
}

const fontBadge = (state: string): string | null =>
  state === 'ready' || state === 'other' ? 'available' : state === 'corrupt' ? 'unavailable' : null;

function InstallButton({ marker, busy, onClick }: { marker: string; busy: string | null; onClick: () => void }) {
  return (
    <Button variant="secondary" disabled={busy !== null} onClick={onClick}>
      {busy === marker ? 'در حال نصب...' : 'نصب'}
    </Button>
  );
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
  const { report, loading, error, refresh } = useCapabilityReply();
  // «سنجش دوباره» measures the whole page again: the report, the lists and ComfyUI's line.
  const [measured, setMeasured] = useState(0);
  const measureAgain = () => {
    setMeasured((n) => n + 1);
    void refresh();
  };
  const lists = useToolsAndFonts(refresh, measured);
  useScrollToHash();
  usePageSummary('capability', 'توان این رایانه', 'قابلیت‌های استودیو روی این رایانه، سخت‌افزار سنجیده‌شده، ابزار‌ها و قلم‌های قالب‌ها، و موتور‌ها و سرویس‌ها.');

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
        <Button variant="secondary" disabled={loading} onClick={measureAgain}>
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

      <section aria-labelledby="cap-tools">
        <h2 id="cap-tools">ابزار‌های لازم</h2>
        <p className={page.hint}>
          این ابزار‌ها هنگام شروع بررسی می‌شوند و اگر نبودند و فایلشان همراه برنامه بود، خودکار نصب می‌شوند. ComfyUI و
          مدل‌های تصویر در «تنظیمات ← ساخت و ویرایش تصویر روی همین رایانه» نصب یا انتخاب می‌شوند.
        </p>
        {lists.toolsError && (
          <p role="alert" className={page.error}>
            {lists.toolsError}
          </p>
        )}
        {lists.tools.length === 0 && !lists.toolsError && <p role="status">در حال بررسی ابزار‌ها...</p>}
        <ul>
          {lists.tools.map((t) => (
            <li key={t.id} className={page.box}>
              <b>{`${t.name} — ${t.purpose_fa}`}</b> {toolStateText(t)}
              <StatusBadge status={t.state === 'ready' ? 'available' : 'unavailable'} />
              {t.state !== 'ready' &&
                (t.installable ? (
                  <InstallButton marker={t.id} busy={lists.busy} onClick={() => void lists.installTool(t.id)} />
                ) : (
                  <p className={page.hint}>فایل نصب همراه این نسخه نیست</p>
                ))}
            </li>
          ))}
        </ul>
      </section>

      <section id="fonts" aria-labelledby="cap-fonts">
        <h2 id="cap-fonts">قلم‌های قالب‌ها</h2>
        <p className={page.hint}>
          وقتی قالبی انتخاب یا دریافت می‌شود، قلم‌های آن روی این رایانه بررسی می‌شوند و اگر نبودند از این کتابخانه (با
          مجوز آزاد) فقط برای همین کاربر نصب می‌شوند؛ دسترسی مدیر لازم نیست.
        </p>
        {lists.fontsError && (
          <p role="alert" className={page.error}>
            {lists.fontsError}
          </p>
        )}
        {lists.fonts.length === 0 && !lists.fontsError && <p role="status">در حال بررسی قلم‌ها...</p>}
        <ul>
          {lists.fonts.map((f) => {
            const badge = fontBadge(f.state);
            return (
              <li key={f.id} className={page.box}>
                <b>{`${f.family} — ${f.purpose_fa}`}</b> {fontStateText(f)}
                {badge && <StatusBadge status={badge} />}
                {f.state !== 'ready' && f.installable && (
                  <InstallButton marker={`font:${f.id}`} busy={lists.busy} onClick={() => void lists.installFont(f.id)} />
                )}
              </li>
            );
          })}
        </ul>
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
              {id === 'comfyui' ? <ComfyStatusLine measured={measured} /> : serviceText(s)}
              <StatusBadge status={s.reachable ? 'available' : 'unavailable'} />
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
