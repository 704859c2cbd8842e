// One template project: its texts, its photos and its colours, each change sent to the native side
// (which keeps undo and redo and renders a new preview), and the final picture in a chosen format.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useAssistantRunEnded, usePageAssistant } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import { serverAddress } from '../../core/config';
import { errorText, normalizeError } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { BeforeStartCheck } from '../../widgets/BeforeStartCheck';
import { Button } from '../../widgets/Button';
import { formatCount } from '../../widgets/format';
import { LimitedTextArea } from '../../widgets/LimitedText';
import { PhotoStep } from '../../widgets/photo/PhotoStep';
import { ColorSwatches } from './ColorSwatches';
import {
  appliedNote,
  BUSY_LABELS,
  countedLength,
  exportLacksText,
  formatKeyOf,
  formatOption,
  paletteName,
  placeWrittenTexts,
  readProjectView,
  plainDigits,
  projectReviewWaitsText,
  recipeTexts,
  slotLabels,
  textSlotProblem,
  textsDirty,
  textSlots,
  withColor,
  withHidden,
  withPhoto,
  withTexts,
  writableSlots,
  type BusyStep,
  type ExportResult,
  type ProjectChange,
  type ProjectView,
  type Slot,
} from './project';
import styles from './TemplateProjectEditor.module.css';

const BRIEF_MAX = 2000;

const inField = (el: Element | null) =>
  !!el && (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement || (el as HTMLElement).isContentEditable);

/** Why "ساخت تصویر نهایی" is disabled, or empty when it may run. */
export function exportBlocked(s: {
  locked: boolean;
  format: string;
  dirty: boolean;
  missing: number;
  samples: number;
  verdict: boolean | null;
}): string {
  if (s.locked) return 'locked';
  if (!s.format) return 'format';
  if (s.dirty) return 'dirty';
  if (s.missing > 0) return 'missing';
  if (s.samples > 0) return 'samples';
  if (s.verdict === false) return 'check';
  return '';
}

/** Whether two recipes' texts are the same, slot by slot. */
function sameTexts(a: Readonly<Record<string, string>> | undefined, b: Readonly<Record<string, string>> | undefined): boolean {
  const x = a ?? {};
  const y = b ?? {};
  return Object.keys(x).length === Object.keys(y).length && Object.entries(x).every(([slot, text]) => y[slot] === text);
}

export function TemplateProjectEditor() {
  const { projectId = '' } = useParams();
  const { selectedBrand, settings, loadSettings } = useApp();
  const navigate = useNavigate();
  const alive = useAlive();
  const key = `${serverAddress(settings)}|${selectedBrand?.tenant_id ?? ''}|${selectedBrand?.id ?? ''}|${projectId}`;
  const keyRef = useRef(key);
  keyRef.current = key;
  const seq = useRef(0);

  const [view, setView] = useState<ProjectView | null>(null);
  const viewRef = useRef<ProjectView | null>(null);
  const [values, setValues] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<BusyStep | null>(null);
  const [error, setError] = useState('');
  const [picking, setPicking] = useState<string | null>(null);
  const [photoFolder, setPhotoFolder] = useState('');
  const [formatKey, setFormatKey] = useState('');
  const [exported, setExported] = useState<ExportResult | null>(null);
  const [brief, setBrief] = useState('');
  const [writing, setWriting] = useState(false);
  const [writeNote, setWriteNote] = useState<{ text: string; error: boolean } | null>(null);
  const [verdict, setVerdict] = useState<boolean | null>(null);
  const pickerRef = useRef<HTMLElement>(null);

  // A project read: its texts replace the page's, except, after a change made elsewhere
  // (`keepTyped`), the texts the person typed and has not applied yet.
  const showView = useCallback((answer: ProjectView, keepTyped: boolean) => {
    const before = viewRef.current ? recipeTexts(viewRef.current) : {};
    const v = readProjectView(answer);
    viewRef.current = v;
    setView(v);
    setValues((typed) => {
      const next = recipeTexts(v);
      if (keepTyped) for (const [slot, text] of Object.entries(typed)) if (text !== (before[slot] ?? '')) next[slot] = text;
      return next;
    });
    setExported(null);
    setFormatKey((k) => (v.formats.some((f) => formatKeyOf(f) === k) ? k : v.formats.length === 1 ? formatKeyOf(v.formats[0]!) : ''));
  }, []);
  const applyView = useCallback((answer: ProjectView) => showView(answer, false), [showView]);
  const applyChangedView = useCallback((answer: ProjectView) => showView(answer, true), [showView]);

  /** A busy step: applied, and its busy mark cleared, only while it is the latest under the same key. */
  const runStep = useCallback(
    async <T,>(step: BusyStep, call: () => Promise<T>, apply: (result: T) => void) => {
      const n = ++seq.current;
      const started = keyRef.current;
      const current = () => alive.current && n === seq.current && keyRef.current === started;
      setBusy(step);
      setError('');
      try {
        const result = await call();
        if (current()) apply(result);
      } catch (e) {
        if (!current()) return;
        setError(errorText(e));
        if (normalizeError(e).code === 'template.project_changed') {
          try {
            const v = await callCommand('template_project', { projectId });
            if (current()) applyView(v);
          } catch {
            // the error already shows
          }
        }
      } finally {
        if (current()) setBusy(null);
      }
    },
    [alive, applyView, projectId],
  );

  useEffect(() => {
    viewRef.current = null;
    setView(null);
    setPicking(null);
    setExported(null);
    void runStep('load', () => callCommand('template_project', { projectId }), applyView);
    return () => {
      seq.current++;
    };
  }, [key, projectId, runStep, applyView]);

  // An assistant run that changed this project: its texts and preview are read again.
  useAssistantRunEnded((projects) => {
    if (projects.includes(projectId)) void runStep('load', () => callCommand('template_project', { projectId }), applyChangedView);
  });

  // A change that leaves the texts as they are (a photo chosen or removed, a place hidden, a colour)
  // keeps what the person typed and has not applied yet; one that sets texts shows the project's.
  const send = useCallback(
    (change: ProjectChange) => {
      const v = viewRef.current;
      if (!v) return;
      const keep = change.action === 'edit' && sameTexts(change.recipe.texts, v.recipe.texts);
      void runStep(
        'render',
        () => callCommand('template_project_change', { projectId, counter: v.counter, change }),
        keep ? applyChangedView : applyView,
      );
    },
    [runStep, applyView, applyChangedView, projectId],
  );

  const locked = busy !== null || !view || !view.available;
  const labels = useMemo(() => (view ? slotLabels(view.slots) : {}), [view]);
  const texts = view ? textSlots(view) : [];
  const problems = Object.fromEntries(texts.map((s) => [s.id, textSlotProblem(s, values[s.id] ?? '')]));
  const anyProblem = Object.values(problems).some((p) => p !== '');
  const dirty = view ? textsDirty(view, values) : false;

  const applyTexts = useCallback(() => {
    const v = viewRef.current;
    if (!v || locked || !dirty || anyProblem) return false;
    send({ action: 'edit', recipe: withTexts(v.recipe, values) });
    return true;
  }, [locked, dirty, anyProblem, send, values]);

  const chosenFormat = view?.formats.find((f) => formatKeyOf(f) === formatKey);
  const makePicture = useCallback(() => {
    const v = viewRef.current;
    if (!v || !chosenFormat) return;
    void runStep(
      'export',
      () => callCommand('template_project_export', { projectId, counter: v.counter, network: chosenFormat.network, format: chosenFormat.format }),
      setExported,
    );
  }, [runStep, projectId, chosenFormat]);

  // Undo and redo from the keyboard, outside text fields.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const v = viewRef.current;
      if (!v || busy !== null || inField(document.activeElement)) return;
      const mod = e.ctrlKey || e.metaKey;
      if (!mod || e.altKey) return;
      const k = e.key.toLowerCase();
      if (k === 'z' && !e.shiftKey) {
        e.preventDefault();
        if (v.can_undo && v.available) send({ action: 'undo' });
      } else if (k === 'y' || (k === 'z' && e.shiftKey)) {
        e.preventDefault();
        if (v.can_redo && v.available) send({ action: 'redo' });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy, send]);

  useEffect(() => {
    if (picking && pickerRef.current) {
      pickerRef.current.scrollIntoView?.({ block: 'start' });
      pickerRef.current.focus();
    }
  }, [picking]);

  const pickPhoto = (relPath: string) => {
    const slot = picking;
    const folder = photoFolder;
    if (!slot || !folder) return;
    void runStep(
      'image',
      () => callCommand('template_project_image', { projectId, folder, relPath }),
      (file) => {
        setPicking(null);
        const v = viewRef.current;
        if (v) send({ action: 'edit', recipe: withPhoto(v.recipe, slot, file) });
      },
    );
  };

  const writeTexts = async () => {
    const v = viewRef.current;
    if (!v || !selectedBrand || brief.trim() === '') return;
    const slots = writableSlots(v, values);
    const started = keyRef.current;
    setWriting(true);
    setWriteNote(null);
    try {
      const r = await callCommand('write_texts', {
        request: {
          brand_id: selectedBrand.id,
          kind: formatKey.includes('story') ? 'story' : 'post',
          brief,
          places: slots.map((s) => ({ id: s.id, role: s.role ?? '', max_chars: s.max_chars, lines: s.lines ?? null })),
        },
      });
      if (!alive.current || keyRef.current !== started) return;
      const found = placeWrittenTexts(slots, r?.texts ?? {});
      setValues((old) => ({ ...old, ...found }));
      setWriteNote({
        text:
          (r?.issues ?? []).length > 0
            ? 'متن نوشته شد، ولی عبارت ممنوع برند در آن هست؛ پیش از اعمال ویرایشش کنید.'
            : 'متن‌ها نوشته شد؛ بخوانید، اگر لازم بود ویرایش کنید و «اعمال متن‌ها» را بزنید.',
        error: false,
      });
    } catch (e) {
      if (alive.current && keyRef.current === started) setWriteNote({ text: errorText(e), error: true });
    } finally {
      if (alive.current) setWriting(false);
    }
  };

  usePageAssistant({
    page: view ? 'template_project' : '',
    title: view?.title_fa ?? '',
    summary: view ? `ویرایش طرح قالب «${view.title_fa}»؛ جای عکس‌ها: ${formatCount(view.slots.filter((s) => s.kind === 'image').length)}` : '',
    fields: texts.map((s) => ({
      id: s.id,
      label: labels[s.id] ?? s.id,
      value: values[s.id] ?? '',
      max_chars: s.max_chars ?? undefined,
      lines: s.lines ?? undefined,
      elementId: `slot-${s.id}`,
    })),
    actions: [
      { id: 'apply_texts', label: 'اعمال متن‌ها روی طرح' },
      { id: 'make_picture', label: 'ساخت تصویر نهایی' },
    ],
    fill: (fieldId, text) => {
      const slot = texts.find((s) => s.id === fieldId);
      if (!slot || locked || textSlotProblem(slot, text) !== '') return false;
      setValues((old) => ({ ...old, [fieldId]: text }));
      return true;
    },
    press: (actionId) => {
      if (locked) return false;
      if (actionId === 'apply_texts') return applyTexts();
      if (actionId === 'make_picture') {
        makePicture();
        return true;
      }
      return false;
    },
  });

  const onFieldKey = (e: ReactKeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      applyTexts();
    }
  };

  const images = view?.slots.filter((s) => s.kind === 'image') ?? [];
  const colorSlots = view?.slots.filter((s) => s.kind === 'color') ?? [];
  const names = (ids: readonly string[]) => ids.map((id) => labels[id] ?? id).join('، ');
  const blocked = exportBlocked({
    locked,
    format: formatKey,
    dirty,
    missing: view?.missing_required.length ?? 0,
    samples: view?.sample_photos.length ?? 0,
    verdict,
  });

  const imageStatus = (s: Slot) => {
    if (s.image) return <span>عکس خودتان</span>;
    if (s.hidden) return <span>پنهان؛ در تصویر نهایی نمی‌آید</span>;
    if (s.role === 'photo') return <span className={page.error}>عکس نمونهٔ قالب (عکس شخص یا برند دیگر)؛ عکس خودتان را بگذارید یا این جا را پنهان کنید</span>;
    return <span>عکس نمونهٔ قالب</span>;
  };

  return (
    <div className={`${page.page} ${page.controls}`}>
      <div className={styles.header}>
        <Button variant="secondary" onClick={() => navigate('/templates')}>
          ← قالب‌ها
        </Button>
        <h1 className={page.title}>{view?.title_fa ?? 'ویرایش طرح'}</h1>
        <div role="group" aria-label="تاریخچهٔ ویرایش" className={page.row}>
          <Button variant="secondary" aria-keyshortcuts="Control+Z" disabled={locked || !view?.can_undo} onClick={() => send({ action: 'undo' })}>
            واگرد
          </Button>
          <Button variant="secondary" aria-keyshortcuts="Control+Y" disabled={locked || !view?.can_redo} onClick={() => send({ action: 'redo' })}>
            ازنو
          </Button>
        </div>
      </div>
      {busy && <p role="status">{BUSY_LABELS[busy]}</p>}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {view && !view.available && (
        <p className={styles.warning}>این قالب دیگر برای این برند فعال نیست؛ طرح فقط قابل مشاهده است و ویرایش یا ساخت تصویر تازه ممکن نیست.</p>
      )}
      {view && (view.review_waits ?? []).length > 0 && <p className={styles.warning}>{projectReviewWaitsText(view.review_waits!)}</p>}
      {view && (
        <div className={styles.workspace}>
          <section aria-label="پیش‌نمایش" className={busy === 'render' ? `${styles.preview} ${styles.rendering}` : styles.preview}>
            {view.preview ? (
              <img src={`${assetUrl(view.preview)}?v=${view.counter}`} alt={`پیش‌نمایش طرح ${view.title_fa}`} />
            ) : (
              <p>پیش‌نمایش هنوز ساخته نشده است.</p>
            )}
          </section>
          <div className={styles.panel}>
            {texts.length > 0 && (
              <section className={page.box} aria-labelledby="texts-title">
                <h2 id="texts-title" className={page.sectionTitle}>
                  متن‌ها
                </h2>
                <div className={styles.brief}>
                  <label htmlFor="project-brief">اطلاعات کالا یا پیام (برای نوشتن متن‌ها)</label>
                  <LimitedTextArea id="project-brief" rows={2} limit={BRIEF_MAX} value={brief} disabled={locked} onText={setBrief} />
                  <Button variant="secondary" disabled={busy !== null || writing || !selectedBrand || brief.trim() === ''} onClick={() => void writeTexts()}>
                    {writing ? 'در حال نوشتن...' : 'نوشتن متن‌ها با دستیار'}
                  </Button>
                  {writeNote && <p role={writeNote.error ? 'alert' : 'status'}>{writeNote.text}</p>}
                </div>
                {texts.map((s) => {
                  const value = values[s.id] ?? '';
                  const problem = problems[s.id] ?? '';
                  const common = {
                    id: `slot-${s.id}`,
                    value,
                    disabled: locked,
                    dir: (s.direction || 'auto') as 'ltr' | 'rtl' | 'auto',
                    placeholder: s.sample ? `نمونهٔ طراح: ${s.sample}` : undefined,
                    'aria-invalid': problem ? true : undefined,
                    'aria-describedby': `slot-${s.id}-note`,
                    onKeyDown: onFieldKey,
                  };
                  return (
                    <div key={s.id} className={styles.field}>
                      <label htmlFor={`slot-${s.id}`}>
                        {labels[s.id]}
                        {s.required && ' (ضروری)'}
                      </label>
                      {(s.lines ?? 0) > 1 ? (
                        <textarea {...common} rows={s.lines!} onChange={(e) => setValues((old) => ({ ...old, [s.id]: e.target.value }))} />
                      ) : (
                        <input {...common} onChange={(e) => setValues((old) => ({ ...old, [s.id]: e.target.value }))} />
                      )}
                      <span id={`slot-${s.id}-note`} className={problem ? page.error : page.hint}>
                        {problem || (typeof s.max_chars === 'number' ? `${formatCount(countedLength(value))} از ${formatCount(s.max_chars)} نویسه` : '')}
                      </span>
                    </div>
                  );
                })}
                <Button aria-keyshortcuts="Control+Enter" disabled={locked || !dirty || anyProblem} onClick={applyTexts}>
                  اعمال متن‌ها
                </Button>
                <p className={page.hint}>متنی که خالی بماند در تصویر نمایش داده نمی‌شود.</p>
              </section>
            )}
            {images.length > 0 && (
              <section className={page.box} aria-labelledby="photos-title">
                <h2 id="photos-title" className={page.sectionTitle}>
                  عکس‌ها
                </h2>
                {images.map((s) => (
                  <div key={s.id} className={styles.photoRow}>
                    {s.image ? <img src={assetUrl(s.image)} alt="" /> : <span aria-hidden="true">🖼️</span>}
                    <div className={styles.photoText}>
                      <strong>
                        {labels[s.id]}
                        {s.required && ' (ضروری)'}
                      </strong>
                      {imageStatus(s)}
                      <div className={page.row}>
                        <Button variant="secondary" disabled={locked} onClick={() => setPicking(s.id)}>
                          انتخاب عکس
                        </Button>
                        {s.image && (
                          <Button variant="secondary" disabled={locked} onClick={() => view && send({ action: 'edit', recipe: withPhoto(view.recipe, s.id, null) })}>
                            برداشتن
                          </Button>
                        )}
                        {!s.image && !s.required && s.role === 'photo' && (
                          <Button
                            variant="secondary"
                            disabled={locked}
                            onClick={() => view && send({ action: 'edit', recipe: withHidden(view.recipe, s.id, !s.hidden) })}
                          >
                            {s.hidden ? 'نمایش دوباره' : 'پنهان کردن این جا'}
                          </Button>
                        )}
                      </div>
                    </div>
                  </div>
                ))}
              </section>
            )}
            {(view.palette.length > 0 || colorSlots.length > 0) && (
              <section className={page.box} aria-labelledby="colors-title">
                <h2 id="colors-title" className={page.sectionTitle}>
                  رنگ‌ها
                </h2>
                {view.brand_colors.length === 0 && <p className={page.hint}>برای این برند رنگی در کیت برند ثبت نشده است؛ رنگ دلخواه را انتخاب کنید.</p>}
                {view.palette.map((p) => (
                  <div key={p.key}>
                    <ColorSwatches
                      label={paletteName(p.key)}
                      current={p.color}
                      colors={view.brand_colors}
                      disabled={locked}
                      onPick={(c) => send({ action: 'edit', recipe: withColor(view.recipe, 'palette', p.key, c) })}
                    />
                    {p.applied && (
                      <p className={page.hint}>
                        <span className={styles.chip} style={{ background: p.applied }} aria-hidden="true" /> در طرح <bdi dir="ltr">{p.applied}</bdi> {appliedNote(p)}
                      </p>
                    )}
                  </div>
                ))}
                {colorSlots.map((s) => (
                  <ColorSwatches
                    key={s.id}
                    label={labels[s.id] ?? s.id}
                    current={s.color ?? null}
                    colors={view.brand_colors}
                    disabled={locked}
                    onPick={(c) => send({ action: 'edit', recipe: withColor(view.recipe, 'fills', s.id, c) })}
                  />
                ))}
              </section>
            )}
            <section className={page.box} aria-labelledby="final-title">
              <h2 id="final-title" className={page.sectionTitle}>
                تصویر نهایی
              </h2>
              {view.formats.length === 0 ? (
                <p>اندازهٔ این قالب با هیچ قالب‌بندی شبکه‌ها نمی‌خواند.</p>
              ) : (
                <label className={styles.field}>
                  قالب‌بندی
                  <select value={formatKey} disabled={locked} onChange={(e) => setFormatKey(e.target.value)}>
                    <option value="">یک قالب‌بندی انتخاب کنید</option>
                    {view.formats.map((f) => (
                      <option key={formatKeyOf(f)} value={formatKeyOf(f)}>
                        {formatOption(f)}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {view.missing_required.length > 0 && <p>پیش از ساخت تصویر این جا‌ها را پر کنید: {names(view.missing_required)}</p>}
              {dirty && <p>اول متن‌های تازه را اعمال کنید.</p>}
              {view.sample_photos.length > 0 && (
                <p className={page.error}>پیش از ساخت تصویر نهایی، جای این عکس‌های نمونه را با عکس خودتان پر کنید یا پنهان کنید: {names(view.sample_photos)}</p>
              )}
              {(view.review_waits ?? []).length > 0 && <p className={page.error}>{exportLacksText(view.review_waits!)}</p>}
              <BeforeStartCheck kind="local_images" onAnswer={setVerdict} />
              <Button disabled={blocked !== ''} onClick={makePicture}>
                ساخت تصویر نهایی
              </Button>
              {exported && (
                <div className={styles.exported}>
                  <img src={`${assetUrl(exported.output.path)}?v=${exported.output.sha256.slice(0, 12)}`} alt="" />
                  <p role="status">
                    تصویر نهایی {plainDigits(exported.output.width)}×{plainDigits(exported.output.height)} ساخته شد.
                  </p>
                  <Button
                    onClick={() =>
                      navigate(
                        `/direct-post?${new URLSearchParams({ template: exported.output.path, network: exported.network, format: exported.format }).toString()}`,
                      )
                    }
                  >
                    ارسال به صف پست مستقیم
                  </Button>
                </div>
              )}
            </section>
          </div>
        </div>
      )}
      {view && picking && (
        <section ref={pickerRef} tabIndex={-1} className={page.box} aria-label={`انتخاب عکس برای ${labels[picking] ?? picking}`}>
          <PhotoStep
            title={`عکس «${labels[picking] ?? picking}» را انتخاب کنید`}
            folders={settings?.allowed_folders ?? []}
            folder={photoFolder}
            onFolder={setPhotoFolder}
            photo=""
            onPhoto={pickPhoto}
            onFoldersChanged={loadSettings}
          />
          <Button variant="secondary" onClick={() => setPicking(null)}>
            بستن انتخاب عکس
          </Button>
        </section>
      )}
    </div>
  );
}
