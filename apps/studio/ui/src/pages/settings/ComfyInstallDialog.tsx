// Plans and runs an install of the studio's own ComfyUI, a model download or an update: the sets
// offered for this PC, the install folder, the plan with its sizes, duties, token and problems,
// and the job's progress with its stop button. The job runs natively and outlives the dialog.
import { useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';
import { codeError, errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { pickOnePath } from '../../widgets/fileDialog';
import { toPersianDigits } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';
import {
  DUTY_TEXTS,
  formatBytes,
  INSTALL_STEPS,
  REUSE_SOURCES,
  type EnginesView,
  type InstallPlan,
  type InstallProgress,
  type InstallRequest,
  type UpdateStep,
} from './comfyInstall';

export interface ComfyInstallDialogProps {
  view: EnginesView;
  comfyui: boolean;
  preselect: string[];
  update: UpdateStep | null;
  onClose: () => void;
}

export function ComfyInstallDialog({ view, comfyui, preselect, update, onClose }: ComfyInstallDialogProps) {
  const offered = view.sets.filter((s) => s.verdict.verdict !== 'not_allowed' && (s.fits || preselect.includes(s.id)));
  const [chosen, setChosen] = useState<string[]>(() => preselect.filter((id) => offered.some((s) => s.id === id)));
  const [folder, setFolder] = useState<string | null>(null);
  const [accepted, setAccepted] = useState(false);
  const [plan, setPlan] = useState<InstallPlan | null>(null);
  const [duties, setDuties] = useState<string[]>([]);
  const [permit, setPermit] = useState(false);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [token, setToken] = useState('');

  const running = progress?.state === 'running';
  const request = (): InstallRequest => ({
    folder,
    comfyui,
    sets: offered.filter((s) => chosen.includes(s.id)).map((s) => s.id),
    accepted_duties: accepted,
  });
  const drop = () => {
    setPlan(null);
    setPermit(false);
  };

  useLoad(() => callCommand('comfy_install_status'), [], {
    done: (p) => {
      if (p.state === 'running') setProgress(p);
    },
  });
  useNativeEvent('comfy-install', (e) => setProgress(e.payload));
  useEffect(drop, [comfyui]);

  const failed = (e: unknown) => setError(errorText(e));
  const planning = useAction(
    (accept: boolean = accepted) => {
      setError(null);
      return callCommand('comfy_install_plan', { request: { ...request(), accepted_duties: accept } });
    },
    {
      done: (answer) => {
        setPlan(answer);
        setDuties(answer.duties);
      },
      failed,
    },
  );
  const askPlan = planning.run;
  const folderPick = useAction(() => pickOnePath({ directory: true, title: 'پوشهٔ نصب ComfyUI و مدل‌ها' }).catch(() => null), {
    done: (picked) => {
      if (picked === null) return;
      setFolder(picked);
      drop();
    },
  });
  const chooseFolder = folderPick.run;
  const tokenSave = useAction(
    () => {
      setError(null);
      return callCommand('hf_token_set', { token });
    },
    {
      done: () => {
        setToken('');
        void askPlan();
      },
      failed,
    },
  );
  const saveToken = () => void tokenSave.run();
  const starting = useAction(
    () => {
      setError(null);
      return callCommand('comfy_install_start', { request: request() });
    },
    { done: setProgress, failed },
  );
  const start = () => void starting.run();

  const heading = update
    ? 'به‌روزرسانی ComfyUI استودیو'
    : comfyui
      ? 'نصب ComfyUI و مدل‌ها روی این رایانه'
      : 'دانلود مدل‌ها برای ComfyUI';
  const build = view.tier.build;
  const stepName = (step: string) => INSTALL_STEPS[step] ?? (step === '' ? 'آماده‌سازی' : step);

  return (
    <section className={page.box} role="dialog" aria-labelledby="comfy-install-title">
      <h3 id="comfy-install-title">{heading}</h3>
      {update && (
        <p>
          نسخهٔ {update.to} کنار نسخهٔ فعلی ({update.from}) نصب و آزموده می‌شود. اگر روشن نشد، استودیو به همان نسخهٔ فعلی
          برمی‌گردد؛ اگر روشن شد، نسخهٔ قبلی برای برگشت می‌ماند تا وقتی خودتان پاکش کنید.
        </p>
      )}
      {!update && comfyui && build && (
        <p>
          ComfyUI {build.version} ({formatBytes(build.bytes)}، مجوز GPL-3.0) برنامه‌ای جدا است که برای خود شما دانلود و در
          پوشهٔ استودیو نصب می‌شود؛ فقط روی همین رایانه روشن می‌شود و با بستن استودیو خاموش می‌شود.
        </p>
      )}
      <fieldset disabled={running}>
        <legend>مدل‌ها</legend>
        {offered.map((s) => (
          <label key={s.id}>
            <input
              type="checkbox"
              checked={chosen.includes(s.id)}
              onChange={(e) => {
                setChosen((c) => (e.target.checked ? [...c, s.id] : c.filter((id) => id !== s.id)));
                drop();
              }}
            />
            {`${s.title_fa} (${formatBytes(s.bytes)})`}
            {s.place === 'recommended' && ' — پیشنهادی'}
            {s.installed && ' — نصب‌شده'}
            {s.verdict.verdict === 'needs_answer' && ' — اول پرسش مجوز را جواب دهید'}
          </label>
        ))}
      </fieldset>
      <p>
        <Button variant="secondary" disabled={running} onClick={chooseFolder}>
          انتخاب پوشهٔ نصب
        </Button>{' '}
        {folder !== null ? <Ltr path>{folder}</Ltr> : 'پوشهٔ داده‌های استودیو (پیش‌فرض)'}
      </p>
      <p>
        <Button disabled={running || (chosen.length === 0 && !comfyui)} onClick={() => askPlan()}>
          بررسی حجم و شرط‌ها
        </Button>{' '}
        <Button variant="secondary" disabled={running} onClick={onClose}>
          بستن
        </Button>
      </p>
      {error !== null && <p role="alert">{error}</p>}
      {plan && !running && (
        <div aria-live="polite">
          <p>
            {`دانلود: ${formatBytes(plan.download_bytes)}؛ فضای لازم روی درایو: ${formatBytes(plan.need_bytes)}`}
            {plan.free_bytes !== null && `؛ فضای آزاد: ${formatBytes(plan.free_bytes)}`}.
          </p>
          <p>
            پوشه: <Ltr path>{plan.folder}</Ltr>
          </p>
          {plan.sets.flatMap((s) =>
            s.reused.map((r) => (
              <p key={`${s.id}:${r.file}`}>
                {`روی همین رایانه پیدا شد (${REUSE_SOURCES[r.source] ?? r.source}) — بی‌بارگیری: ${r.file} (${formatBytes(r.bytes)}). فایل اصلی دست نمی‌خورد و پیش از استفاده بررسی می‌شود.`}
              </p>
            )),
          )}
          {plan.build?.experimental && <p className="warning">نسخهٔ ComfyUI این نوع کارت آزمایشی است.</p>}
        </div>
      )}
      {duties.length > 0 && !running && (
        <label>
          <input
            type="checkbox"
            checked={accepted}
            onChange={(e) => {
              setAccepted(e.target.checked);
              drop();
            }}
          />
          {`شرط‌های مجوز را می‌پذیرم: ${duties.map((d) => DUTY_TEXTS[d] ?? d).join('؛ ')}`}
        </label>
      )}
      {plan && !running && plan.needs_token && !plan.has_token && (
        <div>
          <label>
            کلید خواندنی هاگینگ‌فیس حساب خودتان (پس از پذیرفتن شرایط سازنده در صفحهٔ مدل)
            <input type="password" dir="ltr" autoComplete="off" value={token} onChange={(e) => setToken(e.target.value)} />
          </label>
          <Button disabled={token.trim() === ''} onClick={saveToken}>
            ذخیرهٔ کلید
          </Button>
          <p>کلید فقط در جاکلیدی سیستم نگه داشته می‌شود و دیگر نشان داده نمی‌شود.</p>
        </div>
      )}
      {plan && !running && (
        <>
          {plan.problems_fa.map((p) => (
            <p key={p} className="warning">
              {p}
            </p>
          ))}
          {plan.problems_fa.length === 0 && (
            <p>
              <label>
                <input type="checkbox" checked={permit} onChange={(e) => setPermit(e.target.checked)} />
                {`اجازه می‌دهم ${formatBytes(plan.download_bytes)} دانلود و در همین پوشه نصب شود`}
              </label>{' '}
              <Button disabled={!permit} onClick={start}>
                شروع نصب
              </Button>
            </p>
          )}
        </>
      )}
      {progress && progress.state !== 'idle' && <ProgressLine progress={progress} stepName={stepName} />}
    </section>
  );
}

function ProgressLine({ progress, stepName }: { progress: InstallProgress; stepName: (step: string) => string }) {
  if (progress.state === 'running') {
    const name = stepName(progress.step);
    return (
      <div>
        <p>
          {name}
          {progress.item !== '' && `: ${progress.item}`}
        </p>
        {progress.total > 0 && (
          <>
            <progress aria-label={`پیشرفت ${name}`} value={progress.done} max={progress.total} />
            <p>{`${formatBytes(progress.done)} از ${formatBytes(progress.total)}؛ اگر قطع شود از همان‌جا ادامه می‌یابد.`}</p>
          </>
        )}
        <Button variant="secondary" onClick={() => void callCommand('comfy_install_cancel').catch(() => {})}>
          توقف
        </Button>
      </div>
    );
  }
  if (progress.state === 'done')
    return <p role="status">{`نصب کامل شد؛ گردش‌کار‌های آماده: ${toPersianDigits(String(progress.ready.length))}.`}</p>;
  if (progress.state === 'canceled')
    return <p role="status">نصب متوقف شد؛ آنچه دانلود شده نگه داشته می‌شود و دفعهٔ بعد ادامه می‌یابد.</p>;
  return <p role="alert">{errorText(codeError(progress.error ?? 'unknown'))}</p>;
}
