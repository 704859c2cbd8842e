// Makes new pictures from the picked library photos: the product cut out, or put on a new backdrop.
// The first usable photo is always made alone first (the trial); the rest only after the person
// saw that result. The work runs on the native side and reports through "library-stage".
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useNavigate } from 'react-router';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { EngineStagePanel } from '../settings/EngineStagePanel';
import { formatDuration, useElapsedSeconds } from '../../widgets/elapsed';
import { formatCount } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';
import { PromptRefiner, imageTargetLabel, type ImageTarget } from '../../widgets/PromptRefiner';
import { WhyHint } from '../../widgets/WhyHint';
import { joinFolderPath, outputKindLabels, type LibraryItem } from '../../widgets/photo/library';
import { ComfyRepairBanner } from '../settings/ComfyRepairBanner';
import type { RouteView } from '../settings/imageRoutes';
import type { Derived } from './BigView';
import styles from './LibraryPage.module.css';
import type { StageEvent, StageOutcome } from '../../core/commands.gen';

export type { StageEvent, StageOutcome } from '../../core/commands.gen';

export type What = 'cutout' | 'edit';
export type Phase = 'setup' | 'trial' | 'trial_ok' | 'run' | 'done';
export type BackdropIn = { kind: 'color'; color: string } | { kind: 'generate'; prompt: string } | null;

interface TrialResult {
  made: Derived | null;
  failures: string[];
  note: string;
}

export const NOTHING_MADE = 'این عکس ساخته نشد؛ شاید کنار گذاشته شده یا از فهرست رفته است.';
export const NO_ENGINE = 'برای این مرحله هنوز موتوری آماده نیست.';

/** The chosen items a job can make: photos, not rejected, not missing. */
export const usablePhotos = (chosen: readonly LibraryItem[]): LibraryItem[] =>
  chosen.filter((i) => i.kind === 'photo' && i.state !== 'rejected' && !i.missing);

/** Why the trial cannot start, or the empty text when it can. */
export function trialBlock(running: boolean, chosen: readonly LibraryItem[], what: What, background: string, description: string): string {
  if (running) return 'کار پیشین هنوز تمام نشده است.';
  if (chosen.length === 0) return 'برای ساختن، اول چند عکس را انتخاب کنید.';
  if (usablePhotos(chosen).length === 0) return 'همهٔ عکس‌های انتخاب‌شده کنار گذاشته یا گم شده‌اند؛ عکس دیگری انتخاب کنید.';
  if (what === 'edit' && background === 'generate' && !description) return 'بنویسید پس‌زمینه چه باشد.';
  return '';
}

/** The cut-out route's engine, as the engine line names it. */
export function cutoutEngineText(engine: string | undefined): string {
  if (engine === 'onnx') return 'روی همین رایانه (مدل کوچک جدا کردن محصول)';
  if (engine === 'comfy') return 'روی همین رایانه (ComfyUI)';
  if (engine === 'cloud') return 'روی سرویس ابری';
  return 'هنوز موتوری برای این مرحله آماده نیست؛ پایین‌تر انتخاب کنید';
}

/** The line after a run. */
export function runSummary(r: StageOutcome): string {
  let text = `${formatCount(r.processed)} عکس دیگر ساخته شد`;
  if (r.skipped) text += `، ${formatCount(r.skipped)} عکس همان‌جا ماند (کنار گذاشته یا از پیش ساخته)`;
  if (r.failures.length) text += `، ${formatCount(r.failures.length)} عکس نشد`;
  return `${text}؛ با عکس آزمایشی جمعاً ${formatCount(r.processed + 1)}.`;
}

const codeText = (code: string) => errorText({ code, params: {} });
const keyIn = (i: LibraryItem) => ({ folder: i.folder, rel_path: i.rel_path });
const fileName = (rel: string) => rel.split('/').pop() ?? rel;

export interface LibraryMakingPanelProps {
  chosen: LibraryItem[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  boxRef?: RefObject<HTMLDetailsElement>;
  onChanged: () => void;
  onError: (text: string) => void;
}

export function LibraryMakingPanel({ chosen, open, onOpenChange, boxRef, onChanged, onError }: LibraryMakingPanelProps) {
  const { selectedBrand } = useApp();
  const alive = useAlive();
  const navigate = useNavigate();
  const [what, setWhat] = useState<What>('cutout');
  const [background, setBackground] = useState<'color' | 'generate'>('color');
  const [colour, setColour] = useState('#f5f0e8');
  const [description, setDescription] = useState('');
  const [refined, setRefined] = useState<{ text: string; summary: string } | null>(null);
  const [useRefined, setUseRefined] = useState(true);
  const [size, setSize] = useState<'post' | 'story'>('post');
  const [consent, setConsent] = useState(false);
  const [phase, setPhase] = useState<Phase>('setup');
  const [progress, setProgress] = useState<{ done: number; total: number; current: string } | null>(null);
  const [trial, setTrial] = useState<TrialResult | null>(null);
  const [runResult, setRunResult] = useState<StageOutcome | null>(null);
  const [enginesOpen, setEnginesOpen] = useState(false);
  const job = useRef<'trial' | 'run' | null>(null);
  const trialPhoto = useRef<LibraryItem | null>(null);
  const goodTrial = useRef<string | null>(null);
  const [running, setRunning] = useState(false);
  const elapsed = useElapsedSeconds(running);

  const usable = usablePhotos(chosen);
  const first = usable[0] ?? null;
  const rest = usable.slice(1);
  const used = (refined && useRefined ? refined.text : description).trim();
  const backdrop: BackdropIn = what === 'cutout' ? null : background === 'color' ? { kind: 'color', color: colour } : { kind: 'generate', prompt: used };
  const signature = JSON.stringify({ what, backdrop, size, key: first ? keyIn(first) : null });

  // The engines follow the brand and the image engine; one that cannot be read is none (a target
  // not read yet is undefined).
  const engineKey = [selectedBrand?.id, selectedBrand?.tenant_id];
  const targetRead = useLoad(() => callCommand('photo_prompt_target'), engineKey);
  const target: ImageTarget | null | undefined = targetRead.failed ? null : targetRead.value;
  const routeRead = useLoad(() => callCommand('image_route_read').then((r) => r.route), engineKey);
  const route: RouteView['route'] | null = routeRead.failed ? null : (routeRead.value ?? null);
  useNativeEvent('image-engine', () => {
    targetRead.reload();
    routeRead.reload();
  });

  // Settings changed after a good trial: the rest may only be made with settings that were tried.
  useEffect(() => {
    if (goodTrial.current !== null && goodTrial.current !== signature) {
      goodTrial.current = null;
      setTrial(null);
      setPhase((p) => (p === 'trial_ok' ? 'setup' : p));
    }
  }, [signature]);

  const finish = () => {
    job.current = null;
    setRunning(false);
    setProgress(null);
  };

  const start = async (kind: 'trial' | 'run') => {
    onError('');
    const photos = kind === 'trial' ? (first ? [first] : []) : rest;
    if (photos.length === 0) return;
    job.current = kind;
    setRunning(true);
    if (kind === 'trial') {
      trialPhoto.current = first;
      setTrial(null);
      goodTrial.current = null;
    }
    setRunResult(null);
    setPhase(kind);
    try {
      await callCommand('library_stage_start', {
        request: { kind: what, keys: photos.map(keyIn), format: size, consent, backdrop, redo: kind === 'trial' },
      });
    } catch (e) {
      if (!alive.current) return;
      finish();
      setPhase(kind === 'run' ? 'trial_ok' : 'setup');
      onError(errorText(e));
    }
  };

  const ended = async (kind: 'trial' | 'run', e: StageEvent) => {
    const outcome: StageOutcome = { processed: e.outcome?.processed ?? 0, skipped: e.outcome?.skipped ?? 0, failures: e.outcome?.failures ?? [] };
    onChanged();
    if (kind === 'run') {
      setRunResult(outcome);
      setPhase('done');
      return;
    }
    const failures = outcome.failures.map((f) => codeText(f.code));
    let made: Derived | null = null;
    const photo = trialPhoto.current;
    if (outcome.processed > 0 && photo) {
      try {
        const list = await callCommand('library_derived', { folder: photo.folder, relPath: photo.rel_path });
        made = list.filter((d) => d.kind === what).sort((a, b) => b.made_at - a.made_at)[0] ?? null;
      } catch (err) {
        failures.push(errorText(err));
      }
    }
    if (!alive.current) return;
    const note = outcome.processed === 0 && failures.length === 0 ? NOTHING_MADE : '';
    setTrial({ made, failures, note });
    if (made) {
      goodTrial.current = signature;
      setPhase('trial_ok');
    } else setPhase('setup');
  };

  useNativeEvent('library-stage', ({ payload: e }) => {
    const kind = job.current;
    if (!kind || !e) return;
    if (e.state === 'running') {
      setProgress({ done: e.done ?? 0, total: e.total ?? 0, current: e.current ?? '' });
      return;
    }
    finish();
    if (e.state === 'failed') {
      onError(errorText(e.error));
      setPhase(kind === 'run' ? 'trial_ok' : 'setup');
      return;
    }
    void ended(kind, e);
  });

  const why = trialBlock(running, chosen, what, background, used);
  const generated = what === 'edit' && background === 'generate';
  const engineText = generated ? (target === undefined ? 'در حال خواندن موتور تصویر...' : imageTargetLabel(target)) : cutoutEngineText(route?.cutout?.engine);
  const noEngine = generated ? target?.place === 'none' : route?.cutout?.engine === 'none';
  const photo = trialPhoto.current;

  return (
    <details
      id="library-stage"
      ref={boxRef}
      className={page.box}
      open={open || running}
      onToggle={(e) => {
        const now = (e.currentTarget as HTMLDetailsElement).open;
        if (now !== open) onOpenChange(now);
      }}
    >
      <summary>ساخت از عکس‌های انتخاب‌شده</summary>
      <div className={page.controls}>
        <fieldset className={styles.group}>
          <legend>چه ساخته شود</legend>
          <label>
            <input type="radio" name="stage-what" checked={what === 'cutout'} onChange={() => setWhat('cutout')} />
            فقط حذف پس‌زمینه (تصویر شفاف)
          </label>
          <label>
            <input type="radio" name="stage-what" checked={what === 'edit'} onChange={() => setWhat('edit')} />
            پس‌زمینهٔ تازه برای محصول
          </label>
        </fieldset>
        {what === 'edit' && (
          <fieldset className={styles.group}>
            <legend>پس‌زمینه</legend>
            <label>
              <input type="radio" name="stage-bg" checked={background === 'color'} onChange={() => setBackground('color')} />
              یک رنگ ساده
            </label>
            <label>
              <input type="radio" name="stage-bg" checked={background === 'generate'} onChange={() => setBackground('generate')} />
              ساخته با هوش مصنوعی
            </label>
            {background === 'color' ? (
              <label className={page.field}>
                رنگ پس‌زمینه
                <input type="color" value={colour} onChange={(e) => setColour(e.target.value)} />
              </label>
            ) : (
              <>
                <label className={page.field}>
                  پس‌زمینه چه باشد
                  <textarea
                    value={description}
                    maxLength={400}
                    placeholder="مثلاً دیوار بژ با نور صبح"
                    onChange={(e) => {
                      setDescription(e.target.value);
                      setRefined(null);
                    }}
                  />
                </label>
                {refined ? (
                  <fieldset className={styles.group}>
                    <legend>کدام متن برای ساخت به کار برود؟</legend>
                    <label>
                      <input type="radio" name="stage-text" checked={useRefined} onChange={() => setUseRefined(true)} />
                      متن دقیق‌شده با هوش مصنوعی: {refined.summary}
                    </label>
                    <p dir="ltr">{refined.text}</p>
                    <label>
                      <input type="radio" name="stage-text" checked={!useRefined} onChange={() => setUseRefined(false)} />
                      متن خودم: {description}
                    </label>
                    <Button variant="secondary" onClick={() => setRefined(null)}>
                      دقیق‌سازی دوباره
                    </Button>
                  </fieldset>
                ) : (
                  <PromptRefiner
                    text={description}
                    network="instagram"
                    format={size}
                    folder={first?.folder ?? ''}
                    photo={first?.rel_path ?? null}
                    disabled={running || !description.trim()}
                    brandId={selectedBrand?.id ?? ''}
                    onUse={(r) => {
                      setRefined(r);
                      setUseRefined(true);
                    }}
                  />
                )}
              </>
            )}
          </fieldset>
        )}
        <fieldset className={styles.group}>
          <legend>اندازه</legend>
          <label>
            <input type="radio" name="stage-size" checked={size === 'post'} onChange={() => setSize('post')} />
            پست
          </label>
          <label>
            <input type="radio" name="stage-size" checked={size === 'story'} onChange={() => setSize('story')} />
            استوری
          </label>
        </fieldset>
        <ComfyRepairBanner onFixed={onChanged} />
        <p>اجرا می‌شود: {engineText}</p>
        {noEngine && (
          <p className={page.hint}>
            {NO_ENGINE}{' '}
            <Button variant="secondary" onClick={() => navigate('/setup/advanced#comfy_install')}>
              نصب موتور تصویر
            </Button>
          </p>
        )}
        <details open={enginesOpen} onToggle={(e) => setEnginesOpen((e.currentTarget as HTMLDetailsElement).open)}>
          <summary>انتخاب موتور: ابری (کدام سرویس و مدل) یا همین رایانه</summary>
          {enginesOpen && <EngineStagePanel hideRepair />}
        </details>
        <label>
          <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
          اجازه می‌دهم برای همین کار، اگر روی سرویس ابری انجام شود، این عکس‌ها به آن فرستاده شوند
        </label>
        <div className={page.row}>
          <Button disabled={why !== ''} aria-describedby="library-stage-why" onClick={() => void start('trial')}>
            {trial?.made ? 'دوباره آزمایش روی عکس اول' : `آزمایش ${what === 'cutout' ? 'حذف پس‌زمینه' : 'پس‌زمینهٔ تازه'} روی عکس اول`}
          </Button>
          <WhyHint id="library-stage-why" when={why !== ''}>
            {why}
          </WhyHint>
        </div>
        <p className={page.hint}>
          اول فقط یک عکس ({first ? <Ltr path>{fileName(first.rel_path)}</Ltr> : 'عکس اول انتخاب‌شده'}) ساخته می‌شود تا نتیجه و خطا‌ها را ببینید؛ اگر خوب بود، بقیه را
          می‌سازید. فقط خود تصویر ذخیره می‌شود و پستی ساخته نمی‌شود. عکس‌هایی که کنار گذاشته‌اید یا این مرحله را دارند، دوباره ساخته نمی‌شوند.
        </p>
        <div aria-live="polite">
          {running && (
            <p>
              {job.current === 'trial' ? 'در حال آزمایش روی عکس اول' : 'در حال ساخت'}
              {job.current === 'run' && progress && progress.total > 0 ? `: ${formatCount(progress.done)} از ${formatCount(progress.total)}` : ''}
              {progress?.current && (
                <>
                  {' — '}
                  <Ltr path>{progress.current}</Ltr>
                </>
              )}{' '}
              ({formatDuration(elapsed)})
            </p>
          )}
          {trial && trial.failures.length > 0 && (
            <div>
              <p>آزمایش روی عکس اول نشد:</p>
              <ul aria-label="خطای آزمایش">
                {trial.failures.map((f, i) => (
                  <li key={i}>{f}</li>
                ))}
              </ul>
              <p>انتخاب موتور، متن یا رنگ را عوض کنید و دوباره آزمایش کنید؛ تا آزمایش درست نشود، بقیهٔ عکس‌ها ساخته نمی‌شوند.</p>
            </div>
          )}
          {trial?.note && <p>{trial.note}</p>}
          {trial?.made && photo && (
            <div>
              <p>
                نتیجهٔ آزمایش روی عکس اول ({outputKindLabels[trial.made.kind] ?? trial.made.kind})
              </p>
              <div className={page.row}>
                <img src={assetUrl(joinFolderPath(photo.folder, photo.rel_path))} alt="عکس اصلی" style={{ width: 160 }} />
                <img src={assetUrl(trial.made.path)} alt="نتیجهٔ آزمایش" style={{ width: 160 }} />
              </div>
            </div>
          )}
          {phase === 'trial_ok' &&
            (rest.length > 0 ? (
              <div>
                <Button onClick={() => void start('run')}>خوب است؛ ادامه با {formatCount(rest.length)} عکس دیگر</Button>
                <p className={page.hint}>خوب نشد؟ متن، موتور یا رنگ را عوض کنید و دوباره آزمایش کنید.</p>
              </div>
            ) : (
              <p>فقط همین یک عکس انتخاب شده بود و ساخته شد؛ در نمای بزرگ عکس می‌توانید آن را ذخیره کنید.</p>
            ))}
          {runResult && (
            <div>
              <p>{runSummary(runResult)}</p>
              {runResult.failures.length > 0 && (
                <ul aria-label="عکس‌هایی که نشد">
                  {runResult.failures.map((f, i) => (
                    <li key={i}>
                      <Ltr path>{f.rel_path}</Ltr> — {codeText(f.code)}
                    </li>
                  ))}
                </ul>
              )}
            </div>
          )}
        </div>
      </div>
    </details>
  );
}
