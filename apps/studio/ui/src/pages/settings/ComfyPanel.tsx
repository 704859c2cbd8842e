// The ComfyUI of this PC: which one the studio uses and whether it runs, the workflows it can run
// and the models each still lacks; finding and choosing the person's own ComfyUI, starting and
// stopping it, no longer using it, and the build kept after an update; the install, model download
// and update dialog, the repair banner, the update check and removing the studio's own ComfyUI.
import { useState } from 'react';
import { useAssistantChanged } from '../../assistant/pageContext';
import { callCommand } from '../../core/bridge';
import type { ComfyCandidate, ComfyModelChoice, ComfyModelFile, ComfyView, ComfyWorkflowState } from '../../core/commands.gen';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { openFileDialog } from '../../widgets/fileDialog';
import { formatCount, formatFixed, toPersianDigits } from '../../widgets/format';
import { Ltr, ltrPath } from '../../widgets/isolate';
import { ComfyInstallDialog } from './ComfyInstallDialog';
import { ComfyRepairBanner } from './ComfyRepairBanner';
import { ComfyUpdatesBox } from './ComfyUpdatesBox';
import { type ComfyUpdates, type EnginesView, type UpdateStep } from './comfyInstall';

export type { ComfyCandidate, ComfyModelChoice, ComfyModelFile, ComfyWorkflowState };
export type ComfyStatus = ComfyView;

export const comfyLayoutNames: Record<string, string> = {
  portable: 'نسخهٔ portable',
  desktop: 'نصبی از برنامهٔ ComfyUI Desktop',
  desktop_legacy: 'برنامهٔ قدیمی ComfyUI Desktop',
  manual: 'نصب دستی',
};

export const comfyRunningTexts: Record<ComfyStatus['running'], string> = {
  stopped: 'خاموش است.',
  external: 'روشن است و خودتان روشنش کرده‌اید؛ استودیو فقط به آن وصل می‌شود و هرگز خاموشش نمی‌کند.',
  studio: 'روشن است و استودیو روشنش کرده؛ با بستن استودیو خاموش می‌شود.',
};

const MB = 1024 * 1024;
const GB = 1024 * MB;

/** A file size in Persian digits: gigabytes with one decimal, else whole megabytes. */
export function sizeText(bytes: number): string {
  if (bytes >= GB) return `${formatFixed(bytes / GB, 1)} گیگابایت`;
  return `${formatCount(Math.max(1, Math.round(bytes / MB)))} مگابایت`;
}

type Action = 'find' | 'adopt' | 'start' | 'stop' | 'forget' | 'restore' | 'remove-previous' | 'updates' | 'remove';

interface DialogRequest {
  comfyui: boolean;
  preselect: string[];
  update: UpdateStep | null;
}

/** The sets holding the first choice of any model a workflow still lacks, in the view's order. */
export function setsForMissingModels(view: EnginesView, status: ComfyStatus): string[] {
  const wanted = new Set<string>();
  for (const w of status.workflows)
    for (const m of w.missing) {
      const first = m.choices[0];
      if (first) wanted.add(first.id);
    }
  return view.sets.filter((s) => s.models.some((id) => wanted.has(id))).map((s) => s.id);
}

export function ComfyPanel({ view }: { view: EnginesView }) {
  const [status, setStatus] = useState<ComfyStatus | null>(null);
  const [found, setFound] = useState<ComfyCandidate[] | null>(null);
  const [acting, setActing] = useState<Action>('find');
  const [updates, setUpdates] = useState<ComfyUpdates | null>(null);
  const [dialog, setDialog] = useState<DialogRequest | null>(null);
  const [removing, setRemoving] = useState(false);

  const { reload: load } = useLoad(() => callCommand('comfy_status'), [], { done: setStatus, failed: () => setStatus(null) });
  useAssistantChanged(load);
  useNativeEvent('image-engine', () => {
    setUpdates(null);
    load();
  });

  // A step may hand back what to show of its answer, applied only while the panel is open.
  const step = useAction(
    (name: Action, work: () => Promise<(() => void) | void>) => {
      setActing(name);
      return work();
    },
    { done: (show) => show?.() },
  );
  const busy = step.busy ? acting : null;
  const error = step.message;
  const act = step.run;
  const replace = (name: Action, call: () => Promise<ComfyStatus>, then?: () => void) =>
    act(name, async () => {
      const s = await call();
      return () => {
        setStatus(s);
        then?.();
      };
    });

  const find = () =>
    act('find', async () => {
      const folder = await openFileDialog({ directory: true, multiple: false, title: 'پوشهٔ ComfyUI یا پوشه‌ای که ComfyUI در آن است' });
      if (typeof folder !== 'string') return;
      const list = await callCommand('comfy_detect', { folder });
      return () => setFound(list);
    });

  const checkUpdates = () =>
    act('updates', async () => {
      const u = await callCommand('comfy_updates');
      return () => setUpdates(u);
    });

  const none = status === null || status.mode === 'none';
  const readyCount = status?.workflows.filter((w) => w.ready).length ?? 0;

  return (
    <section id="comfy" className={page.box} aria-labelledby="comfy-title">
      <h2 id="comfy-title">ComfyUI روی این رایانه</h2>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {status && status.mode === 'none' && (
        <p>
          استودیو هنوز از ComfyUI این رایانه استفاده نمی‌کند. اگر ComfyUI دارید، پوشه‌اش را انتخاب کنید تا استودیو مدل‌هایش را بشناسد و
          با آن پس‌زمینه بسازد و اصلاح کند؛ یا با اجازهٔ خودتان ComfyUI و مدل‌های پیشنهادی این رایانه را نصب کنید.
        </p>
      )}
      {status && status.mode !== 'none' && (
        <>
          <p>
            <strong>{status.layout ? (comfyLayoutNames[status.layout] ?? status.layout) : 'ComfyUI'}</strong>
            {status.version && ` نسخهٔ ${status.version}`}
            {status.comfy_dir && (
              <>
                {' — '}
                <Ltr path>{status.comfy_dir}</Ltr>
              </>
            )}
          </p>
          <p role="status">
            {comfyRunningTexts[status.running]}
            {status.port !== null && ` (درگاه ${toPersianDigits(String(status.port))})`}
          </p>
          {<ComfyRepairBanner onFixed={load} />}
          {status.warnings_fa.map((w) => (
            <p key={w} className={page.error}>
              {w}
            </p>
          ))}
          {status.foreign_nodes.length > 0 && <p>گره‌های افزوده‌شده بیرون از استودیو: {status.foreign_nodes.join('، ')}</p>}
        </>
      )}

      <div className={page.controls}>
        <Button variant="secondary" disabled={busy !== null} onClick={() => void find()}>
          {busy === 'find' ? 'در حال جست‌وجو…' : none ? 'انتخاب پوشهٔ ComfyUI موجود' : 'انتخاب پوشهٔ دیگر'}
        </Button>
        {status && !none && status.running === 'stopped' && status.python && (
          <Button disabled={busy !== null} onClick={() => void replace('start', () => callCommand('comfy_start'))}>
            {busy === 'start' ? 'در حال روشن کردن… (تا سه دقیقه)' : 'روشن کردن ComfyUI'}
          </Button>
        )}
        {status?.running === 'studio' && (
          <Button variant="secondary" disabled={busy !== null} onClick={() => void replace('stop', () => callCommand('comfy_stop'))}>
            خاموش کردن
          </Button>
        )}
        {status && !none && (
          <Button variant="secondary" disabled={busy !== null} onClick={() => void replace('forget', () => callCommand('comfy_forget'))}>
            استفاده نکردن از این ComfyUI
          </Button>
        )}
        {status?.mode === 'none' && view.tier.build && dialog === null && (
          <Button
            disabled={busy !== null}
            onClick={() =>
              setDialog({ comfyui: true, preselect: view.sets.filter((s) => s.place === 'recommended').map((s) => s.id), update: null })
            }
          >
            نصب ComfyUI روی این رایانه
          </Button>
        )}
        {status && !none && dialog === null && (
          <Button
            variant="secondary"
            disabled={busy !== null}
            onClick={() => setDialog({ comfyui: false, preselect: setsForMissingModels(view, status), update: null })}
          >
            دانلود مدل‌ها
          </Button>
        )}
        {status?.mode === 'installed' && !removing && (
          <Button variant="danger" disabled={busy !== null} onClick={() => setRemoving(true)}>
            حذف ComfyUI استودیو
          </Button>
        )}
        {status && !none && (
          <Button variant="secondary" disabled={busy !== null} onClick={() => void checkUpdates()}>
            {busy === 'updates' ? 'در حال بررسی…' : 'بررسی به‌روزرسانی'}
          </Button>
        )}
      </div>

      {removing && (
        <div role="group" aria-label="تأیید حذف ComfyUI استودیو">
          <p>ComfyUI که استودیو نصب کرده پاک شود؟ مدل‌های دانلود‌شده می‌مانند.</p>
          <div className={page.controls}>
            <Button
              variant="danger"
              disabled={busy !== null}
              onClick={() => void replace('remove', () => callCommand('comfy_installed_remove', { models: false }), () => setRemoving(false))}
            >
              بله، پاک شود
            </Button>
            <Button variant="secondary" disabled={busy !== null} onClick={() => setRemoving(false)}>
              نه
            </Button>
          </div>
        </div>
      )}

      {updates && status && (
        <ComfyUpdatesBox
          updates={updates}
          installed={status.mode === 'installed'}
          busy={busy !== null || dialog !== null}
          onUpdate={(step) => setDialog({ comfyui: true, preselect: [], update: step })}
          onDownload={(set) => setDialog({ comfyui: false, preselect: [set], update: null })}
        />
      )}

      {dialog && (
        <ComfyInstallDialog
          view={view}
          comfyui={dialog.comfyui}
          preselect={dialog.preselect}
          update={dialog.update}
          onClose={() => setDialog(null)}
        />
      )}

      {status?.previous && (
        <div role="group" aria-label="نسخهٔ قبلی ComfyUI استودیو">
          <p>نسخهٔ قبلی ({status.previous}) برای برگشت نگه داشته شده است.</p>
          <div className={page.controls}>
            <Button variant="secondary" disabled={busy !== null} onClick={() => void replace('restore', () => callCommand('comfy_previous_restore'))}>
              برگشت به نسخهٔ قبلی
            </Button>
            <Button variant="danger" disabled={busy !== null} onClick={() => void replace('remove-previous', () => callCommand('comfy_previous_remove'))}>
              پاک کردن نسخهٔ قبلی
            </Button>
          </div>
        </div>
      )}

      {found !== null && (
        <ul aria-label="ComfyUIهای پیدا شده">
          {found.map((c) => (
            <li key={c.comfy_dir}>
              <strong>{comfyLayoutNames[c.layout] ?? c.layout}</strong>
              {c.version && ` ${c.version}`} <Ltr path>{c.comfy_dir}</Ltr>
              <p>
                {`${formatCount(c.models)} مدل`}
                {c.mapped_folders && ' (با پوشه‌های مشترک مدل)'}
                {c.catalog.length > 0 && `؛ شناخته‌شده: ${c.catalog.join('، ')}`}
                {c.running && '؛ همین الان روشن است'}
                {!c.python && '؛ پایتونش پیدا نشد (فقط اگر خودتان روشنش کنید)'}
              </p>
              <Button
                disabled={busy !== null}
                onClick={() => void replace('adopt', () => callCommand('comfy_adopt', { comfyDir: c.comfy_dir }), () => setFound(null))}
              >
                استفاده از این ComfyUI
              </Button>
            </li>
          ))}
        </ul>
      )}

      {status && !none && status.workflows.length > 0 && (
        <>
          <p>
            {`گردش‌کار‌های آماده: ${formatCount(readyCount)} از ${formatCount(status.workflows.length)}`}
            {status.checked_live
              ? ' (از ComfyUI روشن خوانده شد)'
              : ' (از پوشه‌های مدل خوانده شد؛ با روشن شدن دقیق‌تر سنجیده می‌شود)'}
          </p>
          <ul aria-label="گردش‌کار‌های استودیو روی این ComfyUI">
            {status.workflows.map((w) => (
              <li key={w.id}>
                {w.title_fa}{' '}
                <span className={`${page.badge} ${w.ready ? page.badgeOk : page.badgeWarn}`}>{w.ready ? 'آماده' : 'کمبود دارد'}</span>
                {w.missing_nodes.length > 0 && <p className={page.error}>گره‌های کم: {w.missing_nodes.join('، ')}</p>}
                {w.missing.map((m) => (
                  <p key={m.folder}>
                    {`مدل کم در پوشهٔ ${ltrPath(m.folder)}: `}
                    <span dir="ltr">{m.choices.map((c) => `${c.file} (${sizeText(c.bytes)})`).join(' یا ')}</span>
                  </p>
                ))}
              </li>
            ))}
          </ul>
          <p className={page.hint}>
            مدل‌های کم را با «دانلود مدل‌ها» به پوشهٔ مدل‌های استودیو بیاورید؛ استودیو آن پوشه را هر بار که ComfyUI را روشن می‌کند به آن
            می‌دهد.
          </p>
          <details>
            <summary>{`مدل‌های این ComfyUI (${formatCount(status.models.length)})`}</summary>
            <ul>
              {status.models.map((m) => (
                <li key={`${m.folder}/${m.file}`}>
                  <Ltr path>{`${m.folder}/${m.file}`}</Ltr>
                  {` — ${sizeText(m.bytes)} — `}
                  {m.catalog ? `شناخته‌شده (${m.catalog})` : 'ناشناخته برای استودیو'}
                </li>
              ))}
            </ul>
          </details>
        </>
      )}
    </section>
  );
}
