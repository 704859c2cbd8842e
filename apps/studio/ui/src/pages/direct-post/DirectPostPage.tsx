// Direct post: one photo becomes one post in four steps (photo, size and crop, caption, accounts
// and time) and goes into the local send queue. Nothing is sent from here: the crop is made on
// this PC, and sending is the person's own click on the queue page.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { usePageAssistant } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import type { NewPostIn, ProjectOutput } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { WhyHint } from '../../widgets/WhyHint';
import { PhotoStep } from '../../widgets/photo/PhotoStep';
import { usePhotoChoice } from '../../widgets/photo/usePhotoChoice';
import { joinFolderPath } from '../../widgets/photo/library';
import {
  captionLimit,
  charCount,
  formatKey as keyOf,
  hasCaption,
  isBlockingIssue,
  type CaptionIssue,
  type PostFormat,
} from '../../widgets/post/formats';
import {
  BRIEF_MAX,
  captionKey,
  cropKey,
  directPostSteps,
  offeredFormats,
  postCaption,
  scheduledSeconds,
  splitKeywords,
  titleLimit,
  type Focus,
} from './post';
import { AccountsStep, CaptionStep, CropStep, StepIndicator, type PreparedImage, type Written } from './steps';
import styles from './DirectPostPage.module.css';

const CROP_WAIT_MS = 150;
const CHECK_WAIT_MS = 400;

const whyTexts = [
  'اول یک عکس انتخاب کنید.',
  'صبر کنید تا اندازه و برش آماده شود.',
  'متن را کامل کنید یا ایراد نشان‌داده‌شده را درست کنید.',
  'حساب و عنوان را کامل کنید.',
];

type Verified = ProjectOutput;

export function DirectPostPage() {
  const { selectedBrand: brand } = useApp();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const template = params.get('template') ?? '';

  const [step, setStep] = useState(0);
  const formatTable = useLoad(() => callCommand('get_platform_formats').then((r) => r?.formats ?? []), []);
  const formats: PostFormat[] | null = formatTable.value ?? null;
  const formatsError = formatTable.failed ? `جدول اندازهٔ شبکه‌ها خوانده نشد: ${errorText(formatTable.error)}` : '';
  const { folder, photo, stepProps: photoStep } = usePhotoChoice();
  const [formatKey, setFormatKey] = useState('instagram/post');
  const [focus, setFocus] = useState<Focus>({ x: 0.5, y: 0.5 });
  const [prepared, setPrepared] = useState<{ key: string; image: PreparedImage } | null>(null);
  const [cropping, setCropping] = useState(false);
  const [cropError, setCropError] = useState('');
  const projectId = useRef<string | null>(null);
  const [caption, setCaption] = useState('');
  const [brief, setBrief] = useState('');
  const [keywords, setKeywords] = useState('');
  const [title, setTitle] = useState('');
  const [goal, setGoal] = useState('introduce');
  const [written, setWritten] = useState<Written | null>(null);
  const [chosen, setChosen] = useState(0);
  const [writing, setWriting] = useState(false);
  const [writeError, setWriteError] = useState('');
  const [changedNote, setChangedNote] = useState(false);
  const [check, setCheck] = useState<{ key: string; issues: CaptionIssue[] } | null>(null);
  const [checkRunning, setCheckRunning] = useState(false);
  const [accountIds, setAccountIds] = useState<string[]>([]);
  const [scheduled, setScheduled] = useState('');
  const [templateOutput, setTemplateOutput] = useState<Verified | null>(null);
  const [templateError, setTemplateError] = useState('');
  const adder = useAction((request: NewPostIn) => callCommand('add_to_queue', { request }), { done: () => navigate('/queue') });
  const adding = adder.busy;
  const addError = adder.message;
  const editCounter = useRef(0);
  const requestCounter = useRef(0);
  const cropSeq = useRef(0);
  const checkSeq = useRef(0);

  // Leaving the page makes every answer still on its way stale.
  useEffect(
    () => () => {
      requestCounter.current++;
      cropSeq.current++;
      checkSeq.current++;
    },
    [],
  );

  const format = formats?.find((f) => keyOf(f) === formatKey);
  const withCaption = !format || hasCaption(format);
  const currentCropKey = cropKey(folder, photo, formatKey, focus);
  const crop = prepared && prepared.key === currentCropKey ? prepared.image : null;
  const picture: PreparedImage | Verified | null = templateOutput ?? crop;
  const currentCaptionKey = captionKey(brand?.id ?? '', formatKey, caption);
  const issues = check && check.key === currentCaptionKey ? check.issues : null;
  const checking = checkRunning || issues === null;
  const limitOfTitle = titleLimit(format);

  // A finished template picture: verified again once the formats arrive, then the text step.
  const network = params.get('network');
  const formatParam = params.get('format');
  useLoad(() => callCommand('verify_studio_output', { path: template }), [template, network, formatParam, formats], {
    enabled: !!template,
    done: (v) => {
      setTemplateOutput(v);
      setTemplateError('');
      const wanted = network && formatParam ? `${network}/${formatParam}` : null;
      const match = (formats ?? []).find(
        (f) => f.width === v.output.width && f.height === v.output.height && (wanted === null || keyOf(f) === wanted),
      );
      if (match) setFormatKey(keyOf(match));
      setStep(2);
    },
    failed: (e) => setTemplateError(`تصویر طرح خوانده نشد: ${errorText(e)}`),
  });

  // The crop follows step, photo, format and focus after a short quiet.
  const formatWidth = format?.width;
  const formatHeight = format?.height;
  useEffect(() => {
    const seq = ++cropSeq.current;
    if (step !== 1 || !photo || !folder || formatWidth === undefined || formatHeight === undefined) {
      setCropping(false);
      return;
    }
    setCropping(true);
    setCropError('');
    const key = cropKey(folder, photo, formatKey, focus);
    const timer = setTimeout(() => {
      callCommand('prepare_image_for_canvas', {
        request: {
          folder,
          rel_path: photo,
          width: formatWidth,
          height: formatHeight,
          focus: { x: focus.x, y: focus.y },
          project_id: projectId.current,
        },
      }).then(
        (r) => {
          if (seq !== cropSeq.current) return;
          projectId.current = r.project_id;
          setPrepared({ key, image: r });
          setCropping(false);
        },
        (e) => {
          if (seq !== cropSeq.current) return;
          setCropError(errorText(e));
          setCropping(false);
        },
      );
    }, CROP_WAIT_MS);
    return () => clearTimeout(timer);
  }, [step, folder, photo, formatKey, formatWidth, formatHeight, focus]);

  // The caption is checked against the brand's policy after a short quiet on the text step.
  const brandId = brand?.id ?? '';
  useEffect(() => {
    const seq = ++checkSeq.current;
    if (step !== 2 || !withCaption || !brandId) {
      setCheckRunning(false);
      return;
    }
    setCheckRunning(true);
    const [network = '', fmt = ''] = formatKey.split('/');
    const key = captionKey(brandId, formatKey, caption);
    const timer = setTimeout(() => {
      callCommand('check_post_caption', { request: { brand_id: brandId, network, format: fmt, text: caption } }).then(
        (list) => {
          if (seq !== checkSeq.current) return;
          setCheck({ key, issues: Array.isArray(list) ? list : [] });
          setCheckRunning(false);
        },
        () => {
          if (seq !== checkSeq.current) return;
          setCheck({ key, issues: [{ code: 'caption.check_failed', params: {} }] });
          setCheckRunning(false);
        },
      );
    }, CHECK_WAIT_MS);
    return () => clearTimeout(timer);
  }, [step, withCaption, brandId, formatKey, caption]);

  const edited = <T,>(set: (v: T) => void) => (v: T) => {
    editCounter.current++;
    set(v);
  };

  const chooseFormat = (key: string) => {
    setFormatKey(key);
    setWritten(null);
    setAccountIds([]);
  };

  const latestScope = useRef('');
  latestScope.current = `${brand?.id ?? ''}|${formatKey}|${step}`;
  const write = useCallback(async () => {
    if (!brand || !format || !brief.trim() || writing) return;
    const edits = editCounter.current;
    const scope = `${brand.id}|${keyOf(format)}|${step}`;
    const mine = ++requestCounter.current;
    setWriting(true);
    setWriteError('');
    setChangedNote(false);
    try {
      const answer = await callCommand('generate_caption', {
        request: { brand_id: brand.id, network: format.network, format: format.format, brief, goal, keywords: splitKeywords(keywords) },
      });
      if (mine !== requestCounter.current) return;
      if (edits !== editCounter.current || scope !== latestScope.current) {
        setChangedNote(true);
        return;
      }
      setCaption(answer.text);
      setWritten(answer.variants?.length ? answer : null);
      setChosen(0);
      setCheck({ key: captionKey(brand.id, keyOf(format), answer.text), issues: answer.issues ?? [] });
    } catch (e) {
      if (mine === requestCounter.current) setWriteError(errorText(e));
    } finally {
      if (mine === requestCounter.current) setWriting(false);
    }
  }, [brand, format, brief, goal, keywords, step, writing]);
  const chooseVariant = (i: number) => {
    const variant = written?.variants[i];
    if (!variant || !brand) return;
    editCounter.current++;
    setChosen(i);
    setCaption(variant.text);
    setCheck({ key: captionKey(brand.id, formatKey, variant.text), issues: written?.variant_issues[i] ?? [] });
  };

  const complete = [
    !!photo,
    !!crop && !cropping,
    !writing && (!withCaption || (!checking && !(issues ?? []).some(isBlockingIssue))),
    accountIds.length > 0 && title.trim() !== '' && charCount(title.trim()) <= limitOfTitle && !adding,
  ];
  // A template picture needs no photo or crop of its own.
  if (templateOutput) complete[0] = complete[1] = true;
  const stepComplete = complete[step]!;

  const add = async () => {
    if (!brand || !format || !picture || !stepComplete) return;
    await adder.run({
      tenant_id: brand.tenant_id,
      brand_id: brand.id,
      network: format.network,
      format: format.format,
      project_id: picture.project_id,
      account_ids: accountIds,
      image_path: picture.output.path,
      image_sha256: picture.output.sha256,
      width: picture.output.width,
      height: picture.output.height,
      caption: postCaption(format, caption),
      title: title.trim(),
      scheduled_at: scheduledSeconds(scheduled),
    });
  };

  const next = () => {
    if (stepComplete && step < directPostSteps.length - 1) setStep(step + 1);
  };

  // What the assistant may fill and press on this step.
  const limit = format ? captionLimit(format) : undefined;
  const fields = useMemo(() => {
    const list: { id: string; label: string; value: string; max_chars?: number; elementId: string; set: (v: string) => void }[] = [];
    if (step === 2 && withCaption) {
      list.push({ id: 'brief', label: 'این پست دربارهٔ چیست؟ (برای نوشتن با دستیار)', value: brief, max_chars: BRIEF_MAX, elementId: 'post-brief', set: setBrief });
      list.push({ id: 'caption', label: 'کپشن', value: caption, max_chars: limit, elementId: 'post-caption', set: setCaption });
    }
    if (step === 3) list.push({ id: 'title', label: 'عنوان پیش‌نویس', value: title, max_chars: limitOfTitle, elementId: 'post-title', set: setTitle });
    return list;
  }, [step, withCaption, brief, caption, title, limit, limitOfTitle]);
  const actions = [
    ...(step === 2 && withCaption ? [{ id: 'write_caption', label: 'نوشتن کپشن با دستیار از روی توضیح' }] : []),
    ...(step < directPostSteps.length - 1 ? [{ id: 'next_step', label: 'رفتن به مرحلهٔ بعد' }] : []),
  ];
  usePageAssistant({
    page: 'direct_post',
    title: 'پست مستقیم',
    summary: `مرحلهٔ ${directPostSteps[step]} از ${directPostSteps.length}؛ عکس: ${photo || 'انتخاب‌نشده'}؛ شکل: ${format?.label_fa ?? formatKey}`,
    fields: fields.map(({ set: _set, ...f }) => f),
    actions,
    fill: (id, text) => {
      const field = fields.find((f) => f.id === id);
      if (!field || (field.max_chars !== undefined && charCount(text) > field.max_chars)) return false;
      editCounter.current++;
      field.set(text);
      return true;
    },
    press: (id) => {
      if (!actions.some((a) => a.id === id)) return false;
      if (id === 'write_caption') {
        if (step !== 2 || !brief.trim() || writing) return false;
        void write();
        return true;
      }
      if (!stepComplete) return false;
      next();
      return true;
    },
  });

  if (!brand) {
    return (
      <section className={page.page}>
        <h1 className={page.title}>پست مستقیم</h1>
        <p>ابتدا برندی را که برایش پست می‌سازید انتخاب کنید.</p>
        <Link to="/brand-select">انتخاب برند</Link>
      </section>
    );
  }

  const last = step === directPostSteps.length - 1;
  const photoUrl = folder && photo ? assetUrl(joinFolderPath(folder, photo)) : '';
  const pictureUrl = picture ? `${assetUrl(picture.output.path)}?v=${picture.output.sha256.slice(0, 12)}` : '';
  return (
    <section className={page.page}>
      <header className={page.row}>
        <Link to="/dashboard">بازگشت به خانه</Link>
        <h1 className={page.title}>پست مستقیم</h1>
        <span className={page.hint}>{brand.name}</span>
      </header>
      <StepIndicator steps={directPostSteps} current={step} />
      {formatsError && (
        <p role="alert" className={page.error}>
          {formatsError}
        </p>
      )}
      {templateError && (
        <p role="alert" className={page.error}>
          {templateError}
        </p>
      )}
      <div className={page.box}>
        {step === 0 && (
          <PhotoStep {...photoStep} />
        )}
        {step === 1 && (
          <CropStep
            formats={offeredFormats(formats ?? [])}
            format={format}
            onFormat={chooseFormat}
            photoUrl={photoUrl}
            focus={focus}
            onFocus={setFocus}
            cropping={cropping}
            crop={crop}
            error={cropError}
          />
        )}
        {step === 2 &&
          format &&
          (hasCaption(format) ? (
            <CaptionStep
              format={format}
              brief={brief}
              onBrief={edited(setBrief)}
              goal={goal}
              onGoal={edited(setGoal)}
              keywords={keywords}
              onKeywords={edited(setKeywords)}
              caption={caption}
              onCaption={edited(setCaption)}
              writing={writing}
              onWrite={() => void write()}
              writeError={writeError}
              changedNote={changedNote}
              written={written}
              chosen={chosen}
              onChoose={chooseVariant}
              checking={checking}
              issues={issues}
            />
          ) : (
            <section>
              <h3>متن</h3>
              <p>{`${format.label_fa} کپشن ندارد؛ پیام باید داخل خود تصویر باشد. برای افزودن متن روی تصویر، بعداً از قالب‌ها استفاده کنید. این مرحله را با «مرحلهٔ بعد» رد کنید.`}</p>
            </section>
          ))}
        {step === 3 && format && (
          <AccountsStep
            brand={brand}
            format={format}
            pictureUrl={pictureUrl}
            caption={postCaption(format, caption)}
            fromTemplate={!!templateOutput}
            title={title}
            onTitle={setTitle}
            limit={limitOfTitle}
            accountIds={accountIds}
            onAccounts={setAccountIds}
            scheduled={scheduled}
            onScheduled={setScheduled}
            addError={addError}
          />
        )}
      </div>
      <footer className={styles.footer}>
        {step > 0 && (
          <Button variant="secondary" onClick={() => setStep(step - 1)}>
            مرحلهٔ قبل
          </Button>
        )}
        <WhyHint id="post-why" when={!stepComplete && !(last && adding)}>
          {whyTexts[step]}
        </WhyHint>
        {last ? (
          <Button disabled={!stepComplete || !picture} aria-describedby={stepComplete ? undefined : 'post-why'} onClick={() => void add()}>
            {adding ? 'در حال افزودن...' : 'افزودن به صف'}
          </Button>
        ) : (
          <Button disabled={!stepComplete} aria-describedby={stepComplete ? undefined : 'post-why'} onClick={next}>
            مرحلهٔ بعد
          </Button>
        )}
      </footer>
    </section>
  );
}
