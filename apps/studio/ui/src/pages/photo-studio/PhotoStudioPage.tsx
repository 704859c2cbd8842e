// The photo studio: one product photo becomes a post or story picture, or several photos of one
// folder a carousel. The native job cuts the product out, sets it on a colour or a made backdrop
// and stamps the logo; the page follows its stages by event. The source photo is never changed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { usePageAssistant } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import type { Backdrop2In } from '../../core/commands.gen';
import { errorText, normalizeError } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { BeforeStartCheck } from '../../widgets/BeforeStartCheck';
import { Button } from '../../widgets/Button';
import { formatCount } from '../../widgets/format';
import { codePointCount } from '../../widgets/codePoints';
import { EngineStagePanel } from '../settings/EngineStagePanel';
import { saveFileDialog } from '../../widgets/fileDialog';
import { FolderPicker } from '../../widgets/FolderPicker';
import { GpuQueueLine } from '../../widgets/gpu/GpuQueueLine';
import { GpuReleaseBox } from '../../widgets/gpu/GpuReleaseBox';
import { gpuHeldCode } from '../../widgets/gpu/gpu';
import { Ltr } from '../../widgets/isolate';
import { PhotoStep } from '../../widgets/photo/PhotoStep';
import { PictureSize } from '../../widgets/PictureSize';
import { joinFolderPath } from '../../widgets/photo/library';
import { usePhotoChoice } from '../../widgets/photo/usePhotoChoice';
import { formatKey as keyOf, networkName, type PostFormat } from '../../widgets/post/formats';
import { RetryButton } from '../../widgets/RetryButton';
import { WhyHint } from '../../widgets/WhyHint';
import { PromptRefiner } from '../../widgets/PromptRefiner';
import { SaveAsRecipe } from '../../widgets/production/SaveAsRecipe';
import { NextStepBar } from '../queue/NextStepBar';
import { FixPanel } from './FixPanel';
import { PlaceInTemplate } from './PlaceInTemplate';
import { HarmonizeBox, type RemakeRequest } from './HarmonizeBox';
import { remakeStages } from './fix';
import {
  CAPTION_MAX,
  carouselFormat,
  COMFY_CUTOUT_HINT,
  cutoutSwitchable,
  DEFAULT_COLOR,
  DEFAULT_WISH,
  formatOf,
  isCloud,
  isValidColor,
  isValidPrompt,
  makingStages,
  parsePhotoProgress,
  photoStageIds,
  photoStages,
  pictureUrl,
  PROMPT_MAX,
  readCarouselResult,
  readSingleResult,
  singleFormats,
  TITLE_MAX,
  togglePick,
  whyNotReady,
  type CarouselResult,
  type PhotoStage,
  type SingleResult,
  type StudioStatus,
} from './studio';

const WHY_ID = 'photo-make-why';

export function PhotoStudioPage() {
  const { selectedBrand: brand, settings, loadSettings } = useApp();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const sessionParam = params.get('session') ?? '';
  const alive = useAlive();
  const generation = useRef(0);

  const [formats, setFormats] = useState<PostFormat[] | null>(null);
  const [status, setStatus] = useState<StudioStatus | null>(null);
  const [statusError, setStatusError] = useState('');
  const [mode, setMode] = useState<'single' | 'carousel'>('single');
  const { folder, photo, stepProps } = usePhotoChoice();
  const [carouselFolder, setCarouselFolder] = useState('');
  const [folderFiles, setFolderFiles] = useState<string[] | null>(null);
  const [picks, setPicks] = useState<string[]>([]);
  const [formatKey, setFormatKey] = useState('instagram/post');
  const [backdrop, setBackdrop] = useState<'color' | 'generate'>('color');
  const [color, setColor] = useState(DEFAULT_COLOR);
  const [wish, setWishText] = useState(DEFAULT_WISH);
  const [refined, setRefined] = useState<{ text: string; summary: string } | null>(null);
  // A new wish makes a refined prompt stale.
  const setWish = (text: string) => {
    setWishText(text);
    setRefined(null);
  };
  const [consent, setConsent] = useState(false);
  const [allowed, setAllowed] = useState<boolean | null>(null);
  const [job, setJob] = useState<string | null>(null);
  const [stage, setStage] = useState<PhotoStage | null>(null);
  const [shown, setShown] = useState<PhotoStage[]>([]);
  const [slideProgress, setSlideProgress] = useState<{ n: number; of: number } | null>(null);
  const [remaking, setRemaking] = useState(false);
  const [result, setResult] = useState<SingleResult | null>(null);
  const [carousel, setCarousel] = useState<CarouselResult | null>(null);
  const [usedPrompt, setUsedPrompt] = useState('');
  const [error, setError] = useState('');
  const [errorCode, setErrorCode] = useState('');
  const [saveNote, setSaveNote] = useState<{ ok: boolean; text: string } | null>(null);
  const [title, setTitle] = useState('');
  const [caption, setCaption] = useState('');
  const [accounts, setAccounts] = useState<string[]>([]);
  const [adding, setAdding] = useState(false);
  const progressRef = useRef<HTMLElement>(null);

  // Whether background removal on this PC can be switched on in this build: the hint names the
  // road that works when it cannot.
  const localAi = useLoad(() => callCommand('local_ai_status'), []);
  const setLocalAi = localAi.set;
  useNativeEvent('local-ai', (e) => setLocalAi(e.payload));

  const brandKey = brand ? `${brand.tenant_id}:${brand.id}` : '';
  const folders = settings?.allowed_folders ?? [];

  const readStatus = useCallback(
    (gen: number) =>
      callCommand('photo_studio_status').then(
        (s) => {
          if (gen !== generation.current || !alive.current) return;
          setStatus(s);
          setStatusError('');
          if (s.brand_color) setColor(s.brand_color);
        },
        (e) => gen === generation.current && alive.current && setStatusError(errorText(e)),
      ),
    [alive],
  );

  // Opening and every brand change start afresh.
  useEffect(() => {
    if (!brandKey) return;
    const gen = ++generation.current;
    setResult(null);
    setCarousel(null);
    setStage(null);
    setJob(null);
    setError('');
    setErrorCode('');
    setStatus(null);
    stepProps.onPhoto('');
    callCommand('get_platform_formats').then(
      (r) => {
        if (gen !== generation.current || !alive.current) return;
        setFormats(r?.formats ?? []);
        setFormatKey('instagram/post');
      },
      (e) => gen === generation.current && alive.current && setError(errorText(e)),
    );
    void readStatus(gen);
  }, [brandKey, readStatus, alive]);

  useNativeEvent('image-engine', () => void readStatus(generation.current), !!brandKey);

  useEffect(() => {
    if (!carouselFolder && folders[0]) setCarouselFolder(folders[0]);
  }, [carouselFolder, folders]);

  useEffect(() => {
    if (mode !== 'carousel' || !carouselFolder) return;
    let current = true;
    setPicks([]);
    setFolderFiles(null);
    callCommand('list_folder_images', { folder: carouselFolder }).then(
      (r) => current && alive.current && setFolderFiles((r?.files ?? []).map((f) => f.rel_path)),
      (e) => {
        if (!current || !alive.current) return;
        setFolderFiles([]);
        setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [mode, carouselFolder, alive]);

  // A session reopened for fixing: its last attempt with a picture on disk.
  useEffect(() => {
    if (!sessionParam || !brandKey) return;
    const gen = generation.current;
    callCommand('photo_session_read', { sessionId: sessionParam }).then(
      (s) => {
        if (gen !== generation.current || !alive.current) return;
        const last = [...s.attempts].reverse().find((a) => a.path && a.width && a.height);
        if (!last) {
          setError('عکس این جلسه دیگر روی رایانه نیست.');
          return;
        }
        setResult({
          project_id: s.session.project_id,
          output: { path: last.path!, width: last.width!, height: last.height!, sha256: last.sha256 ?? '' },
          session_id: s.session.id,
          attempt: last.n || 1,
        });
        setFormatKey(`${s.session.network}/${s.session.format}`);
      },
      (e) => gen === generation.current && alive.current && setError(errorText(e)),
    );
  }, [sessionParam, brandKey, alive]);

  useNativeEvent('photo-studio-progress', (e) => {
    const p = parsePhotoProgress(e.payload);
    if (!p || job === null || p.job !== job) return;
    if (p.state === 'done') {
      setStage(null);
      setSlideProgress(null);
      setJob(null);
      setRemaking(false);
      setUsedPrompt(p.prompt ?? '');
      const slides = readCarouselResult(p.result);
      if (slides || p.slides !== null) setCarousel(slides ?? { project_id: '', slides: [] });
      else setResult(readSingleResult(p.result));
      return;
    }
    if (p.state === 'failed') {
      setStage(null);
      setSlideProgress(null);
      setJob(null);
      setRemaking(false);
      setError(errorText(p.error));
      setErrorCode(p.error?.code ?? '');
      return;
    }
    const state = p.state;
    if (state === 'engine') setShown((s) => (s.includes('engine') ? s : ['engine', ...s]));
    setStage(state);
    setSlideProgress(p.slide !== null && p.slides !== null ? { n: p.slide, of: p.slides } : null);
  });

  useEffect(() => {
    if (stage) progressRef.current?.scrollIntoView?.({ block: 'start' });
  }, [stage]);

  const singles = singleFormats(formats ?? []);
  const format = formatOf(singles, formatKey);
  const carouselInfo = carouselFormat(formats ?? [], format?.network);
  const cloud = isCloud(status);
  const provider = status?.capabilities.provider ?? '';
  const cutoutReady = status?.capabilities.cutout === true;
  const generateReady = status?.capabilities.generate === true;
  const running = job !== null;
  const why = whyNotReady({
    cutout: cutoutReady,
    cutoutSwitch: cutoutSwitchable(localAi.value),
    generateReady,
    running,
    cloud,
    consent,
    carousel: mode === 'carousel',
    photo,
    format: !!format,
    picks: picks.length,
    range: carouselInfo,
    mode: backdrop,
    color,
    prompt: refined ? refined.text : wish,
    allowed,
  });
  const ready = why === null && status !== null;

  const makePhoto = async () => {
    if (!ready) return;
    setError('');
    setErrorCode('');
    setRemaking(false);
    setSaveNote(null);
    setResult(null);
    setCarousel(null);
    setUsedPrompt('');
    const generate = backdrop === 'generate';
    const usesRefined = generate && refined !== null;
    const stages = makingStages(generate && !usesRefined, mode === 'carousel');
    setShown(stages.shown);
    setStage(stages.first);
    const bd: Backdrop2In = generate ? { kind: 'generate', prompt: (usesRefined ? refined.text : wish).trim(), seed: null } : { kind: 'color', color };
    const gen = generation.current;
    try {
      const id =
        mode === 'single'
          ? await callCommand('photo_studio_start', {
              request: { folder, rel_path: photo, network: format!.network, format: format!.format, backdrop: bd, consent_sha256: null, consent: cloud && consent },
              refined: usesRefined,
            })
          : await callCommand('photo_studio_start_carousel', {
              request: { folder: carouselFolder, rel_paths: picks, network: carouselInfo!.format.network, backdrop: bd, consent_sha256: [], consent: cloud && consent },
              refined: usesRefined,
            });
      if (gen === generation.current && alive.current) setJob(id);
    } catch (e) {
      if (gen !== generation.current || !alive.current) return;
      setStage(null);
      setError(errorText(e));
      setErrorCode(normalizeError(e).code);
    }
  };

  // A remake started from a fix plan: the page follows its stages like any photo job.
  const followRemake = (id: string, stages: string[]) => {
    const known = stages.filter((s): s is PhotoStage => (photoStageIds as readonly string[]).includes(s));
    setError('');
    setErrorCode('');
    setSaveNote(null);
    setUsedPrompt('');
    setRemaking(true);
    setShown(known);
    setStage(known[0] ?? null);
    setJob(id);
  };

  // Harmonising the product with its backdrop: a remake the page follows like the fix plan's.
  const harmonize = async (request: RemakeRequest) => {
    try {
      const id = await callCommand('photo_remake_start', { request });
      if (alive.current) followRemake(id, remakeStages('edit'));
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  const saveOnPc = async () => {
    if (!result?.session_id) return;
    setSaveNote(null);
    const base = photo.replace(/^.*\//, '').replace(/\.[^.]*$/, '') || 'تصویر';
    try {
      const dest = await saveFileDialog({ defaultPath: `${base}.jpg`, filters: [{ name: 'تصویر', extensions: ['jpg', 'png'] }] });
      if (!dest) return;
      await callCommand('photo_output_save', { sessionId: result.session_id, attempt: result.attempt, dest });
      if (alive.current) setSaveNote({ ok: true, text: 'تصویر روی رایانه ذخیره شد.' });
    } catch (e) {
      if (alive.current) setSaveNote({ ok: false, text: errorText(e) });
    }
  };

  const carouselNetwork = carouselInfo?.format.network ?? 'instagram';
  const carouselAccounts = (brand?.accounts ?? []).filter((a) => a.ready && a.platform === carouselNetwork);

  const addCarousel = async () => {
    if (!brand || !carousel || adding || !title.trim() || accounts.length === 0) return;
    setAdding(true);
    setError('');
    try {
      await callCommand('add_carousel_to_queue', {
        request: {
          tenant_id: brand.tenant_id,
          brand_id: brand.id,
          network: carouselNetwork,
          project_id: carousel.project_id,
          account_ids: accounts,
          caption,
          title: title.trim(),
          scheduled_at: null,
          slides: carousel.slides.map(({ path, width, height, sha256 }) => ({ path, width, height, sha256 })),
        },
      });
      if (alive.current) navigate('/queue');
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setAdding(false);
    }
  };

  usePageAssistant({
    page: 'photo_studio',
    title: 'استودیوی عکس',
    summary: carousel
      ? `کاروسل ${carousel.slides.length} اسلایدی ساخته شده؛ عنوان و کپشن آن را می‌شود نوشت.`
      : result?.session_id
        ? `تصویر ساخته شد (جلسهٔ ${result.session_id}، تلاش ${result.attempt}). برای اصلاح، کاربر ایراد را با «ایراد دارد؟» روی عکس نشان می‌دهد؛ photo.fix.plan همین جلسه و تلاش را تشخیص می‌دهد و اجرای اصلاح با تأیید کاربر در همین صفحه است.`
        : 'ساخت پست یا استوری از عکس محصول: جدا کردن مدل از پس‌زمینه، پس‌زمینهٔ رنگی یا هوشمند و لوگو.',
    fields: [
      { id: 'prompt', label: 'توضیح پس‌زمینهٔ هوشمند (بدون نوشته و لوگو)', value: wish, max_chars: PROMPT_MAX, elementId: 'backdrop-prompt' },
      ...(refined ? [{ id: 'model_prompt', label: 'متنی که به مدل تصویر می‌رود (انگلیسی)', value: refined.text, max_chars: PROMPT_MAX, elementId: 'model-prompt' }] : []),
      ...(carousel
        ? [
            { id: 'carousel_title', label: 'عنوان کاروسل', value: title, max_chars: TITLE_MAX, elementId: 'c-title' },
            { id: 'carousel_caption', label: 'کپشن کاروسل', value: caption, max_chars: CAPTION_MAX, elementId: 'c-caption' },
          ]
        : []),
    ],
    actions: [],
    fill: (id, text) => {
      const limits: Record<string, [number, (t: string) => void]> = { prompt: [PROMPT_MAX, setWish] };
      if (refined && text.trim()) limits.model_prompt = [PROMPT_MAX, (t) => setRefined({ ...refined, text: t })];
      if (carousel) {
        limits.carousel_title = [TITLE_MAX, setTitle];
        limits.carousel_caption = [CAPTION_MAX, setCaption];
      }
      const field = limits[id];
      if (!field || codePointCount(text) > field[0]) return false;
      field[1](text);
      return true;
    },
    press: () => false,
  });

  if (!brand) {
    return (
      <div className={page.page}>
        <p>ابتدا برندی را که برایش کار می‌کنید انتخاب کنید.</p>
        <Link to="/brand-select">انتخاب برند</Link>
      </div>
    );
  }

  const summary = [
    mode === 'single' ? (photo ? `عکس: ${photo}` : 'عکسی انتخاب نشده') : `${picks.length} عکس برای کاروسل`,
    `پس‌زمینه: ${backdrop === 'color' ? 'رنگ ساده' : 'پس‌زمینهٔ هوش مصنوعی'}`,
    ...(mode === 'single' && format ? [`${networkName(format.network)} — ${format.label_fa}`] : []),
  ].join(' · ');
  const costNote = !status
    ? ''
    : cloud
      ? `با سرویس ابری «${provider}» انجام می‌شود و به ازای هر تصویر هزینه دارد؛ عکس فقط با رضایت شما می‌رود.`
      : backdrop === 'generate'
        ? 'ساخت پس‌زمینه روی همین رایانه چند دقیقه طول می‌کشد؛ هزینه‌ای ندارد و عکس بیرون نمی‌رود.'
        : 'روی همین رایانه و بی‌هزینه انجام می‌شود؛ عکس بیرون نمی‌رود.';
  const vram = status?.capabilities.free_vram_mb;
  const wrongCount = mode === 'carousel' && carouselInfo && picks.length > 0 && (picks.length < carouselInfo.min || picks.length > carouselInfo.max);

  return (
    <div className={page.page}>
      <Link to="/dashboard">بازگشت به خانه</Link>
      <h1 className={page.title}>استودیوی عکس</h1>
      <p>{brand.name}</p>
      <NextStepBar page="photo_studio" />

      <section className={page.box} role="region" aria-label="ساخت تصویر">
        <p>{summary}</p>
        {costNote && <p className={page.hint}>{costNote}</p>}
        {cloud && (
          <label>
            <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
            {`اجازه می‌دهم عکس(های) همین کار برای جدا کردن پس‌زمینه و ساخت تصویر به «${provider}» فرستاده شود`}
          </label>
        )}
        <BeforeStartCheck kind="local_images" onAnswer={setAllowed} />
        <Button onClick={() => void makePhoto()} disabled={!ready} aria-describedby={why ? WHY_ID : undefined}>
          {running ? 'در حال ساخت...' : 'ساخت تصویر'}
        </Button>
        <WhyHint id={WHY_ID} when={!running && !!why}>
          {why}
        </WhyHint>
        {!running && why === COMFY_CUTOUT_HINT && <Link to="/settings#comfy">رفتن به ComfyUI در تنظیمات</Link>}
      </section>

      <p className={page.hint}>
        از یک عکس محصول یک پست یا استوری می‌سازد: مدل از پس‌زمینهٔ عکس جدا می‌شود، روی پس‌زمینهٔ دلخواه می‌نشیند و لوگوی برند (اگر روشن باشد) روی آن قرار می‌گیرد. عکس اصلی هرگز تغییر نمی‌کند.
      </p>

      <section className={page.box} aria-label="سرویس ساخت تصویر">
        <h2 className={page.sectionTitle}>سرویس ساخت تصویر</h2>
        {statusError ? (
          <p role="status" className={page.error}>
            {statusError} <RetryButton />
          </p>
        ) : !status ? (
          <p>در حال بررسی سرویس...</p>
        ) : (
          <p>
            {cloud ? `سرویس ابری «${provider}»: عکس پس از رضایت شما از این رایانه خارج می‌شود.` : 'روی همین رایانه انجام می‌شود؛ عکس از رایانه بیرون نمی‌رود.'}
            {` حذف پس‌زمینه: ${cutoutReady ? 'آماده' : 'آماده نیست'}`}
            {`، ساخت پس‌زمینه: ${generateReady ? 'آماده' : 'آماده نیست'}`}
            {typeof vram === 'number' && `، حافظهٔ گرافیک آزاد: ${formatCount(Math.round(vram / 1024))} گیگابایت`}.
          </p>
        )}
        <EngineStagePanel />
      </section>

      <section className={page.box}>
        <h2 className={page.sectionTitle}>۱. عکس</h2>
        <fieldset>
          <legend>چه بسازیم؟</legend>
          <label>
            <input type="radio" name="photo-mode" checked={mode === 'single'} onChange={() => setMode('single')} />
            یک تصویر (پست یا استوری)
          </label>
          <label>
            <input type="radio" name="photo-mode" checked={mode === 'carousel'} onChange={() => setMode('carousel')} />
            کاروسل (چند عکس روی یک پس‌زمینه)
          </label>
        </fieldset>
        {mode === 'single' ? (
          <PhotoStep {...stepProps} title="عکس محصول را انتخاب کنید" />
        ) : (
          <>
            <FolderPicker folders={folders} readFolders={loadSettings} value={carouselFolder} onChange={setCarouselFolder} label="پوشهٔ عکس‌ها" />
            {carouselInfo && (
              <p className={page.hint}>
                {`${carouselInfo.min} تا ${carouselInfo.max} عکس را به ترتیب اسلاید انتخاب کنید؛ ترتیب کلیک‌ها ترتیب اسلاید‌هاست. انتخاب‌شده: ${picks.length}.`}
              </p>
            )}
            {folderFiles === null ? (
              <p>در حال خواندن عکس‌های پوشه...</p>
            ) : (
              <div role="group" aria-label="عکس‌های پوشه برای کاروسل">
                {folderFiles.map((rel) => {
                  const k = picks.indexOf(rel);
                  return (
                    <button
                      type="button"
                      key={rel}
                      aria-pressed={k >= 0}
                      onClick={() => setPicks((p) => togglePick(p, rel, carouselInfo?.max ?? 10))}
                    >
                      <img src={assetUrl(joinFolderPath(carouselFolder, rel))} alt="" loading="lazy" />
                      {k >= 0 ? `اسلاید ${k + 1} — ${rel}` : rel}
                    </button>
                  );
                })}
              </div>
            )}
            {wrongCount && <p className={page.error}>{`کاروسل باید بین ${carouselInfo!.min} و ${carouselInfo!.max} عکس داشته باشد.`}</p>}
          </>
        )}
      </section>

      <section className={page.box}>
        <h2 className={page.sectionTitle}>۲. خروجی و پس‌زمینه</h2>
        <label>
          شبکه و اندازه
          <select value={format ? formatKey : ''} onChange={(e) => setFormatKey(e.target.value)}>
            {!format && <option value="" />}
            {singles.map((f) => (
              <option key={keyOf(f)} value={keyOf(f)}>
                {`${networkName(f.network)} — ${f.label_fa} (\u2066${f.width}×${f.height}\u2069)`}
              </option>
            ))}
          </select>
        </label>
        <fieldset>
          <legend>پس‌زمینه</legend>
          <label>
            <input type="radio" name="photo-backdrop" checked={backdrop === 'color'} onChange={() => setBackdrop('color')} />
            رنگ ساده (سریع، بدون ساخت تصویر)
          </label>
          <label>
            <input type="radio" name="photo-backdrop" checked={backdrop === 'generate'} disabled={!generateReady} onChange={() => setBackdrop('generate')} />
            ساخت پس‌زمینه با هوش مصنوعی (چند دقیقه؛ بار اول بیشتر)
          </label>
        </fieldset>
        {backdrop === 'color' ? (
          <label>
            رنگ پس‌زمینه
            <input dir="ltr" placeholder="#rrggbb" value={color} onChange={(e) => setColor(e.target.value)} />
            {!isValidColor(color) && <span className={page.error}>رنگ را به شکل #rrggbb بنویسید.</span>}
          </label>
        ) : (
          <label>
            توضیح پس‌زمینه
            <textarea id="backdrop-prompt" rows={2} maxLength={PROMPT_MAX * 2} value={wish} onChange={(e) => setWish(e.target.value)} />
            <span className={page.hint}>
              به زبان خودتان بنویسید؛ لوگو و نوشته را نخواهید (آن‌ها را خود استودیو می‌گذارد). اگر دقیق‌سازی را نزنید، پیش از ساخت بی‌پرسش برای مدل نوشته می‌شود.
            </span>
            {!isValidPrompt(wish) && wish.trim() !== '' && <span className={page.error}>{`توضیح باید حداکثر ${PROMPT_MAX} نویسه باشد.`}</span>}
          </label>
        )}
        {backdrop === 'generate' &&
          (refined ? (
            <div>
              <label>
                متنی که به مدل تصویر می‌رود (می‌توانید اصلاحش کنید)
                <textarea id="model-prompt" dir="ltr" rows={4} maxLength={PROMPT_MAX} value={refined.text} onChange={(e) => setRefined({ ...refined, text: e.target.value })} />
              </label>
              <p>{`چه ساخته می‌شود: ${refined.summary}`}</p>
              <Button variant="secondary" onClick={() => setRefined(null)}>
                برگشت به متن خودم
              </Button>
            </div>
          ) : (
            (
              <PromptRefiner
                text={wish}
                network={(mode === 'carousel' ? carouselInfo?.format.network : format?.network) ?? 'instagram'}
                format={mode === 'carousel' ? 'post' : (format?.format ?? 'post')}
                folder={mode === 'carousel' ? carouselFolder : folder}
                photo={(mode === 'carousel' ? picks[0] : photo) || null}
                disabled={running || !isValidPrompt(wish)}
                brandId={brand.id}
                onUse={setRefined}
              />
            )
          ))}
      </section>

      {(running || stage) && (
        <section className={page.box} ref={progressRef} aria-label={remaking ? 'در حال ساخت دوباره' : 'در حال ساخت'}>
          <h2 className={page.sectionTitle}>{remaking ? 'در حال ساخت دوباره' : 'در حال ساخت'}</h2>
          <GpuQueueLine />
          <ol className="fa-steps">
            {photoStageIds
              .filter((s) => shown.includes(s))
              .map((s) => (
                <li key={s} aria-current={s === stage ? 'step' : undefined}>
                  {photoStages[s]}
                  {s === stage && ' — در حال انجام'}
                  {s === stage && slideProgress && ` (اسلاید ${slideProgress.n} از ${slideProgress.of})`}
                </li>
              ))}
          </ol>
          <p role="status">ساخت پس‌زمینه با هوش مصنوعی ممکن است چند دقیقه طول بکشد.</p>
        </section>
      )}

      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {errorCode === gpuHeldCode && !running && <GpuReleaseBox onRetry={() => void makePhoto()} />}

      {carousel && (
        <section className={page.box}>
          <h2 className={page.sectionTitle}>اسلاید‌های کاروسل</h2>
          {carousel.slides.map((s, i) => (
            <figure key={`${s.path}-${i}`}>
              <img src={pictureUrl(assetUrl, s)} alt={`اسلاید ${i + 1}`} />
              <figcaption>
                {`اسلاید ${i + 1} — `}
                <PictureSize width={s.width} height={s.height} />
              </figcaption>
            </figure>
          ))}
          <label>
            عنوان کاروسل
            <input id="c-title" maxLength={TITLE_MAX} value={title} onChange={(e) => setTitle(e.target.value)} />
          </label>
          <label>
            کپشن
            <textarea id="c-caption" rows={3} maxLength={CAPTION_MAX} value={caption} onChange={(e) => setCaption(e.target.value)} />
          </label>
          <fieldset>
            <legend>حساب‌های مقصد</legend>
            {carouselAccounts.length === 0 ? (
              <p>حساب آمادهٔ این شبکه برای برند پیدا نشد.</p>
            ) : (
              carouselAccounts.map((a) => (
                <label key={a.id}>
                  <input
                    type="checkbox"
                    checked={accounts.includes(a.id)}
                    onChange={(e) => setAccounts((list) => (e.target.checked ? [...list, a.id] : list.filter((x) => x !== a.id)))}
                  />
                  <Ltr>{a.label || a.platform}</Ltr>
                </label>
              ))
            )}
          </fieldset>
          <p className={page.hint}>کاروسل به صف محلی می‌رود و ارسال به پلمورا، مثل هر پست، با خودتان است.</p>
          <Button onClick={() => void addCarousel()} disabled={adding || !title.trim() || accounts.length === 0}>
            {adding ? 'در حال افزودن...' : 'افزودن کاروسل به صف'}
          </Button>
          <Button variant="secondary" onClick={() => void makePhoto()} disabled={!ready}>
            ساخت دوبارهٔ دیگر
          </Button>
        </section>
      )}

      {result && format && (
        <section className={page.box}>
          <h2 className={page.sectionTitle}>{result.attempt > 1 ? `نتیجه (تلاش ${result.attempt})` : 'نتیجه'}</h2>
          <img src={pictureUrl(assetUrl, result.output)} alt="تصویر ساخته‌شده" />
          <p>
            <PictureSize width={result.output.width} height={result.output.height} />
          </p>
          {usedPrompt && (
            <details>
              <summary>متنی که پس‌زمینه از آن ساخته شد</summary>
              <p dir="ltr">{usedPrompt}</p>
            </details>
          )}
          <div className={page.controls}>
            <Button
              onClick={() =>
                navigate(`/direct-post?${new URLSearchParams({ template: result.output.path, network: format.network, format: format.format }).toString()}`)
              }
            >
              ارسال به صف پست مستقیم
            </Button>
            {result.session_id && (
              <Button variant="secondary" onClick={() => void saveOnPc()}>
                ذخیره روی رایانه
              </Button>
            )}
            <Button variant="secondary" onClick={() => void makePhoto()} disabled={!ready}>
              ساخت دوبارهٔ دیگر
            </Button>
          </div>
          {saveNote && (
            <p role={saveNote.ok ? 'status' : 'alert'} className={saveNote.ok ? undefined : page.error}>
              {saveNote.text}
            </p>
          )}
          <FixPanel key={result.session_id} result={result} brandColor={status?.brand_color ?? DEFAULT_COLOR} busy={running} onRemake={followRemake} />
          {result.session_id && (
            <HarmonizeBox made={{ session_id: result.session_id, attempt: result.attempt }} working={running} onRemake={harmonize} />
          )}
          {result.session_id && (
            <PlaceInTemplate sessionId={result.session_id} attempt={result.attempt} format={format.format} />
          )}
          {result.session_id && (
            <SaveAsRecipe
              settings={{
                kinds: [format.format === 'story' ? 'story' : 'post'],
                backdrop: backdrop === 'generate' ? { style_id: null, per_product: false } : null,
              }}
            />
          )}
        </section>
      )}
    </div>
  );
}
