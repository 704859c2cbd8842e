// The warning shown while the chosen ComfyUI lacks PyTorch, with the repair that puts back the
// packages the installation itself names, its progress and its stop button.
import { useRef, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { codeError, errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { WhyHint } from '../../widgets/WhyHint';
import { REPAIR_STEPS, type InstallProgress } from './comfyInstall';

interface RepairStatus {
  broken: boolean;
  repairable: boolean;
}

export function ComfyRepairBanner({ onFixed }: { onFixed?: () => void }) {
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const following = useRef(false);

  const repair = useAction(
    () => {
      following.current = true;
      return callCommand('comfy_repair');
    },
    { done: setProgress },
  );

  const comfy = useLoad<RepairStatus | null>(() => callCommand('comfy_status').catch(() => null), []);
  const status = comfy.value ?? null;
  const load = comfy.reload;
  useNativeEvent('image-engine', load);
  useNativeEvent('comfy-install', (e) => {
    const p = e.payload;
    if (!following.current && !(p.state === 'running' && p.step === 'repair')) return;
    following.current = true;
    setProgress(p);
    if (p.state !== 'running') load();
    if (p.state === 'done') onFixed?.();
  });

  const running = progress?.state === 'running';
  const broken = status?.broken === true;
  if (!broken && !running && progress?.state !== 'done') return null;
  const repairable = status?.repairable === true;


  return (
    <div className={page.box} role="group" aria-label="تعمیر موتور تصویر">
      {broken && (
        <p role="alert">
          ComfyUI این رایانه PyTorch ندارد و روشن نمی‌شود؛ تا درست نشود هیچ تصویری با موتور محلی ساخته نمی‌شود.
          {repairable &&
            ' «تعمیر موتور» همان نسخه‌ای را که خود این نصب تعیین کرده دوباره می‌گذارد (چند گیگابایت دانلود؛ می‌شود متوقفش کرد).'}
        </p>
      )}
      <Button
        disabled={!(broken && repairable && !running)}
        aria-describedby={running || !repairable ? 'comfy-repair-why' : undefined}
        onClick={() => void repair.run()}
      >
        تعمیر موتور
      </Button>
      <WhyHint id="comfy-repair-why" when={running}>
        تعمیر در حال انجام است.
      </WhyHint>
      <WhyHint id="comfy-repair-why" when={!running && !repairable}>
        فایل نسخه‌های این نصب پیدا نشد؛ تعمیر خودکار ممکن نیست.
      </WhyHint>
      {running && (
        <Button variant="secondary" onClick={() => void callCommand('comfy_install_cancel').catch(() => {})}>
          توقف
        </Button>
      )}
      {progress && <RepairLine progress={progress} />}
      {repair.failed && <p role="alert">{repair.message}</p>}
    </div>
  );
}

function RepairLine({ progress }: { progress: InstallProgress }) {
  switch (progress.state) {
    case 'running':
      return (
        <p>
          {REPAIR_STEPS[progress.step] ?? 'در حال تعمیر'}
          {progress.item !== '' && `: ${progress.item}`}
        </p>
      );
    case 'done':
      return <p role="status">موتور تعمیر شد و روشن می‌شود.</p>;
    case 'canceled':
      return <p role="status">تعمیر متوقف شد؛ هر چه دانلود شده بود برای بار بعد می‌ماند.</p>;
    case 'failed':
      return <p role="alert">{errorText(codeError(progress.error ?? 'comfy.pip_failed'))}</p>;
    default:
      return null;
  }
}
