// Turns a designer's layered file from an allowed folder into an installed template of the brand:
// the native side proposes slots, recolouring and hidden layers, renders and tests; the person
// corrects, tests again and installs. Also installs whole folders in the background.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { FolderPicker } from '../../widgets/FolderPicker';
import { formatCount } from '../../widgets/format';
import { Ltr } from '../../widgets/isolate';
import { LimitedInput } from '../../widgets/LimitedText';
import type { LibraryProgress } from '../templates/templates';
import { NotTakenList } from './LibraryNotTaken';
import { LibraryJobNotes } from './LibraryJobNotes';
import { libraryStartErrorText, libraryWaits, undecidedClause, useLibraryJob } from './useLibraryJob';
import {
  curationFormatLabel,
  diffPercent,
  draftFilePath,
  drawingLine,
  drawingText,
  FILES_SHOWN,
  filterFiles,
  finishRefusalText,
  fontsResolved,
  installedLine,
  LEFT_OUT_HEADING,
  lacksFaceText,
  leftOutKinds,
  listingErrorText,
  MAX_DIFF,
  notDrawn,
  pendingLine,
  placeNotes,
  proposalChanged,
  ready,
  REASON_TEXTS,
  RECOLOR_KEYS,
  removeRecolor,
  removeSlot,
  rolesFor,
  setLayerHidden,
  setRecolorKey,
  setSlotRole,
  sizeMib,
  TITLE_MAX,
  WHOLE_FILE,
  type CurationDraft,
  type FolderFile,
  type PendingDraft,
  type Proposal,
} from './curation';
import styles from './CurationPage.module.css';

type Step = '' | 'open' | 'check' | 'finish';

export function libraryLine(p: LibraryProgress): string {
  let line = `${formatCount(p.done)} از ${formatCount(p.total)} — نصب‌شده ${formatCount(p.installed)}، منتظر بررسی ${formatCount(p.review)}، از پیش نصب ${formatCount(p.skipped)}، ناموفق ${formatCount(p.failed)}`;
  line += undecidedClause(p);
  if (p.state === 'canceled') line += ' (متوقف شد)';
  else if (p.state === 'done') line += ' (تمام شد)';
  return line;
}

export function CurationPage() {
  const { selectedBrand, settings, loadSettings } = useApp();
  const navigate = useNavigate();
  const alive = useAlive();
  const folders = settings?.allowed_folders ?? [];
  const brandName = selectedBrand?.name ?? '';

  const [folder, setFolder] = useState('');
  const [search, setSearch] = useState('');
  const [draft, setDraft] = useState<CurationDraft | null>(null);
  const [proposal, setProposal] = useState<Proposal | null>(null);
  const [fontsSeen, setFontsSeen] = useState(false);
  const [licence, setLicence] = useState<'brand_private' | 'cleared'>('brand_private');
  const [step, setStep] = useState<Step>('');
  const [installed, setInstalled] = useState<{ title_fa: string; revision: number } | null>(null);
  const [error, setError] = useState('');
  // A refused install: told beside its button, not at the top of the page.
  const [finishError, setFinishError] = useState('');
  const [picked, setPicked] = useState<string[]>([]);
  const [substitutes, setSubstitutes] = useState(false);
  const [pending, setPending] = useState<PendingDraft[]>([]);
  const brandSeq = useRef(0);

  useEffect(() => {
    if (!folder && folders.length > 0) setFolder(folders[0]!);
  }, [folder, folders]);

  // The files of the folder chosen last; none while they are read, and none when the folder cannot
  // be listed, which is told beside the folder rather than as a folder without files.
  const filesRead = useLoad(() => callCommand('curate_files', { folder }).then((list) => (Array.isArray(list) ? list : [])), [folder], {
    enabled: !!folder,
  });
  const listingFailed = !!folder && !filesRead.loading && filesRead.failed;
  const files: FolderFile[] | null = !folder || filesRead.loading || filesRead.failed ? null : (filesRead.value ?? null);

  const readPending = () => {
    const seq = brandSeq.current;
    callCommand('curate_drafts').then(
      (list) => alive.current && seq === brandSeq.current && setPending(Array.isArray(list) ? list : []),
      () => alive.current && seq === brandSeq.current && setPending([]),
    );
  };

  useEffect(() => {
    brandSeq.current++;
    setDraft(null);
    setProposal(null);
    setInstalled(null);
    setError('');
    setFinishError('');
    readPending();
  }, [selectedBrand?.tenant_id, selectedBrand?.id]);

  const libraryJob = useLibraryJob({ ended: () => readPending() });
  const library = libraryJob.progress;

  /** Runs a step whose answer belongs to the brand it started under. */
  const stepRun = async (name: Exclude<Step, ''>, work: (current: () => boolean) => Promise<void>) => {
    const seq = brandSeq.current;
    const current = () => !!alive.current && seq === brandSeq.current;
    setStep(name);
    setError('');
    setFinishError('');
    try {
      await work(current);
    } catch (e) {
      if (current()) setError(errorText(e));
    } finally {
      if (alive.current) setStep('');
    }
  };

  const openFile = (relPath: string) =>
    stepRun('open', async (current) => {
      setInstalled(null);
      setFontsSeen(false);
      if (draft) await callCommand('curate_discard', { draftId: draft.draft_id }).catch(() => {});
      try {
        const d = await callCommand('curate_open', { folder, relPath });
        if (!current()) return;
        setDraft(d);
        setProposal(d.proposal);
      } catch (e) {
        if (current()) {
          setDraft(null);
          setProposal(null);
        }
        throw e;
      }
    });

  const openPending = (id: string) =>
    stepRun('open', async (current) => {
      const d = await callCommand('curate_load', { draftId: id });
      if (!current()) return;
      setDraft(d);
      setProposal(d.proposal);
    });

  const check = () =>
    stepRun('check', async (current) => {
      if (!draft || !proposal) return;
      const d = await callCommand('curate_check', { draftId: draft.draft_id, proposal, acceptedFonts: fontsSeen });
      if (!current()) return;
      setDraft(d);
      setProposal(d.proposal);
    });

  const finish = () =>
    stepRun('finish', async (current) => {
      if (!draft) return;
      const draftId = draft.draft_id;
      try {
        const r = await callCommand('curate_finish', { draftId, licence, acceptedFonts: fontsSeen });
        if (!current()) return;
        setInstalled(r);
        setDraft(null);
        setProposal(null);
        // An installed draft is no longer pending: its card goes at once, and the list is read again.
        setPending((list) => list.filter((d) => d.draft_id !== draftId));
        readPending();
      } catch (e) {
        if (!current()) return;
        setFinishError(errorText(e));
        // The draft's record keeps why the install was refused; the edits on the page stay.
        const stored = await callCommand('curate_load', { draftId }).catch(() => null);
        if (!current() || !stored) return;
        setDraft((d) => (d && d.draft_id === draftId ? { ...d, finish_refused: stored.finish_refused } : d));
        readPending();
      }
    });

  const discard = () => {
    if (!draft) return;
    callCommand('curate_discard', { draftId: draft.draft_id }).catch(() => {});
    setDraft(null);
    setProposal(null);
  };

  const libraryStart = useAction(
    () => {
      setError('');
      return callCommand('curate_library_start', { folder, relPaths: picked, acceptSubstitutes: substitutes });
    },
    {
      done: (id) => {
        const total = picked.length > 0 ? picked.length : (files?.length ?? 0);
        libraryJob.follow({ job_id: id, state: 'running', done: 0, total, installed: 0, review: 0, skipped: 0, failed: 0, current: null, not_taken: [], undecided: 0, machine: null, waiting: false });
      },
      failed: (e) => setError(libraryStartErrorText(e)),
    },
  );
  const startLibrary = libraryStart.run;

  const busy = step !== '';
  const changed = proposalChanged(draft, proposal);
  const isReady = ready(draft, proposal, fontsSeen);
  const { shown, matched } = filterFiles(files ?? [], search);
  const running = libraryJob.running;
  const layerName = (id: number | string) => proposal?.layers.find((l) => l.id === id)?.name ?? String(id);
  const usedLayers = new Set([...(proposal?.slots ?? []).map((s) => s.native_layer_id), ...(proposal?.recolor ?? []).map((r) => r.native_layer_id)]);
  const hiddenLayers = new Set((proposal?.remove_layers ?? []).map((r) => r.native_layer_id));

  usePageSummary(
    'curation',
    'افزودن قالب',
    `پوشه: ${folder || 'انتخاب‌نشده'}؛ ${files ? `${formatCount(files.length)} بستهٔ قالب` : 'فهرست خوانده نشده'}؛ ${draft ? 'یک قالب در حال بازبینی است' : 'قالبی باز نیست'}؛ ${formatCount(pending.length)} قالب منتظر بازبینی دستی${library ? `؛ نصب کتابخانه: ${formatCount(library.installed)} نصب‌شده از ${formatCount(library.total)}` : ''}. تأیید و نصب قالب با کلیک کاربر است.`,
  );

  const checkLine = (good: boolean, text: string) => (
    <li className={good ? styles.good : styles.bad}>
      {good ? '✓' : '✗'} {text}
    </li>
  );

  return (
    <div className={`${page.page} ${page.controls}`}>
      <div className={styles.header}>
        <Button variant="secondary" onClick={() => navigate('/dashboard')}>
          بازگشت
        </Button>
        <h1 className={page.title}>افزودن قالب</h1>
        <span className={page.hint}>{brandName}</span>
      </div>
      <p className={page.hint}>
        یک فایل PSD یا بستهٔ ZIP قالب را انتخاب کنید؛ استودیو جای عکس، متن‌ها، لوگو و رنگ برند را پیشنهاد می‌دهد و واترمارک را پنهان می‌کند. پس از بررسی شما، قالب روی همین رایانه نصب می‌شود. فایل اصلی تغییر نمی‌کند و به جایی فرستاده نمی‌شود.
      </p>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      <div aria-live="polite">
        {installed && (
          <section className={page.box}>
            <h2 className={page.sectionTitle}>قالب نصب شد</h2>
            <p>
              «{installed.title_fa}» (نسخهٔ {formatCount(installed.revision)}) اکنون در فهرست قالب‌های این برند است.
            </p>
            <div className={page.row}>
              <Button onClick={() => navigate('/templates')}>رفتن به قالب‌ها</Button>
              <Button variant="secondary" onClick={() => setInstalled(null)}>
                افزودن قالب دیگر
              </Button>
            </div>
          </section>
        )}
      </div>
      {!draft && (
        <>
          <section className={page.box} aria-labelledby="curation-file">
            <h2 id="curation-file" className={page.sectionTitle}>
              فایل قالب
            </h2>
            <div className={page.row}>
              <FolderPicker
                folders={folders}
                readFolders={loadSettings}
                value={folder}
                onChange={setFolder}
                hideWhenEmpty
                disabled={busy}
                labelClassName={styles.inline}
                add={{ title: 'پوشهٔ فایل‌های قالب', onError: setError }}
              />
            </div>
            {folders.length === 0 && <p>هنوز پوشه‌ای اجازه داده نشده است. پوشهٔ فایل‌های قالب را بیفزایید.</p>}
            {folder && files === null && !listingFailed && <p role="status">در حال خواندن فایل‌های پوشه...</p>}
            {listingFailed && (
              <div role="alert" className={page.error}>
                <p>{listingErrorText(filesRead.error)}</p>
                <Button variant="secondary" disabled={busy} onClick={filesRead.reload}>
                  خواندن دوباره
                </Button>
              </div>
            )}
            {files && files.length === 0 && <p>در این پوشه فایل PSD یا ZIP پیدا نشد.</p>}
            {files && files.length > 0 && (
              <>
                <input type="search" aria-label="جست‌وجو در نام فایل‌ها" placeholder="جست‌وجو در نام فایل‌ها" value={search} onChange={(e) => setSearch(e.target.value)} />
                <ul className={styles.files}>
                  {shown.map((f) => (
                    <li key={f.rel_path}>
                      <button type="button" disabled={busy} onClick={() => void openFile(f.rel_path)}>
                        <Ltr path>{f.rel_path}</Ltr> <span className={page.hint}>{sizeMib(f.size)}</span>
                      </button>
                    </li>
                  ))}
                </ul>
                {matched > FILES_SHOWN && (
                  <p className={page.hint}>
                    {formatCount(shown.length)} از {formatCount(matched)} فایل نشان داده شد؛ برای دیدن بقیه جست‌وجو کنید.
                  </p>
                )}
              </>
            )}
            {step === 'open' && <p role="status">در حال خواندن، رندر و آزمودن قالب روی همین رایانه... (چند ثانیه)</p>}
          </section>
          {files && files.length > 0 && (
            <section className={page.box} aria-labelledby="curation-library">
              <h2 id="curation-library" className={page.sectionTitle}>
                نصب کتابخانهٔ قالب‌ها
              </h2>
              <p className={page.hint}>
                قالب‌های این پوشه یکی‌یکی خودکار گزینش می‌شوند. هر قالبی که همهٔ بررسی‌هایش سبز باشد بی‌درنگ برای برند نصب می‌شود (برای مدیر سامانه در کتابخانهٔ مشترک) و بقیه در «منتظر بررسی» می‌مانند. هر قالب حدود ۱۵ ثانیه طول می‌کشد.
              </p>
              <fieldset className={styles.picks}>
                <legend>کدام فایل‌ها؟</legend>
                <label>
                  <input type="checkbox" checked={picked.length === 0} onChange={(e) => e.target.checked && setPicked([])} />
                  همهٔ فایل‌های پوشه ({formatCount(files.length)})
                </label>
                {shown.map((f) => (
                  <label key={f.rel_path}>
                    <input
                      type="checkbox"
                      checked={picked.includes(f.rel_path)}
                      onChange={(e) => setPicked((old) => (e.target.checked ? [...old, f.rel_path] : old.filter((p) => p !== f.rel_path)))}
                    />
                    <Ltr path>{f.rel_path}</Ltr>
                  </label>
                ))}
              </fieldset>
              <label className={styles.inline}>
                <input type="checkbox" checked={substitutes} onChange={(e) => setSubstitutes(e.target.checked)} />
                قالب‌هایی که فقط قلم جایگزین لازم دارند هم نصب شوند (قلم جایگزین را به‌عنوان بازبین می‌پذیرم)
              </label>
              <div className={page.row}>
                <Button disabled={busy || running} onClick={() => void startLibrary()}>
                  {picked.length > 0 ? `نصب ${formatCount(picked.length)} قالب انتخاب‌شده` : 'نصب همهٔ قالب‌های پوشه'}
                </Button>
                {running && (
                  <Button variant="secondary" onClick={() => void callCommand('curate_library_cancel').catch(() => {})}>
                    توقف
                  </Button>
                )}
              </div>
              {library && (
                <div aria-live="polite">
                  <progress max={library.total > 0 ? library.total : 1} value={library.done} aria-label="پیشرفت نصب کتابخانه" />
                  <p>{libraryLine(library)}</p>
                  {library.current && !libraryWaits(library) && <p className={page.hint}>در حال کار: {library.current}</p>}
                  <LibraryJobNotes progress={library} />
                  <NotTakenList files={library.not_taken} />
                </div>
              )}
            </section>
          )}
          {pending.length > 0 && (
            <section className={page.box} aria-labelledby="curation-pending">
              <h2 id="curation-pending" className={page.sectionTitle}>
                منتظر بررسی ({formatCount(pending.length)})
              </h2>
              <ul className={styles.pending}>
                {pending.map((d) => (
                  <li key={d.draft_id}>
                    <img src={assetUrl(d.reference)} alt="" />
                    <div>
                      <strong>{d.title_fa || d.file_name}</strong>
                      <p className={d.finish_refused ? page.error : page.hint}>{pendingLine(d)}</p>
                      {installedLine(d) && <p className={page.error}>{installedLine(d)}</p>}
                      <Button variant="secondary" disabled={busy} onClick={() => void openPending(d.draft_id)}>
                        بررسی
                      </Button>
                    </div>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </>
      )}
      {draft && proposal && (
        <>
          <section className={page.box} aria-labelledby="curation-compare">
            <h2 id="curation-compare" className={page.sectionTitle}>
              مقایسه
            </h2>
            <div className={styles.compare}>
              <figure>
                <img src={assetUrl(draft.original)} alt="" />
                <figcaption>{draft.basis === 'preview' ? 'پیش‌نمایش طراح' : 'تصویر ذخیره‌شدهٔ فایل'}</figcaption>
              </figure>
              <figure>
                <img src={assetUrl(draft.reference)} alt="" />
                <figcaption>رندر استودیو (واترمارک پنهان)</figcaption>
              </figure>
              {draft.test && (
                <figure>
                  <img src={assetUrl(draft.test)} alt="" />
                  <figcaption>آزمون جای‌ها با محتوای نمونه</figcaption>
                </figure>
              )}
            </div>
          </section>
          <section className={page.box} aria-labelledby="curation-checks">
            <h2 id="curation-checks" className={page.sectionTitle}>
              بررسی‌ها
            </h2>
            <ul className={styles.checks}>
              {checkLine(
                draft.diff <= MAX_DIFF,
                `اختلاف رندر با ${draft.basis === 'preview' ? 'پیش‌نمایش طراح' : 'تصویر فایل'}: ${diffPercent(draft.diff)}٪ (حداکثر ${diffPercent(MAX_DIFF)}٪)`,
              )}
              {checkLine(draft.watermark_clear, draft.watermark_clear ? 'واترمارکی دیده نمی‌شود' : 'هنوز لایه‌ای شبیه واترمارک دیده می‌شود')}
              {checkLine(draft.slots_tested, draft.slots_tested ? 'همهٔ جای‌ها با محتوای نمونه آزموده شدند' : `آزمون جای‌ها کامل نشد (${formatCount(placeNotes(draft).length)} مورد)`)}
              {checkLine(fontsResolved(draft.fonts, fontsSeen), fontsResolved(draft.fonts, fontsSeen) ? 'قلم‌ها حل شدند' : 'قلم جایگزین هنوز تأیید نشده است')}
              {checkLine(
                proposal.formats.length > 0,
                proposal.formats.length > 0
                  ? `اندازه: ${proposal.formats.map(curationFormatLabel).join('، ')} (${formatCount(proposal.width)}×${formatCount(proposal.height)})`
                  : 'اندازهٔ قالب با هیچ قالب‌بندی شبکه‌ای نمی‌خواند',
              )}
              {draft.fonts.some((f) => f.lacks) && checkLine(false, REASON_TEXTS.face!)}
              {notDrawn(draft) && checkLine(false, drawingLine(draft))}
              {draft.finish_refused && checkLine(false, finishRefusalText(draft.finish_refused))}
              {installedLine(draft) && checkLine(false, installedLine(draft))}
            </ul>
            {notDrawn(draft) && (
              <div className={styles.leftOut}>
                <p>{drawingText(draft)}</p>
                {(draft.left_out ?? []).length > 0 && (
                  <>
                    <h3 id="curation-left-out">{LEFT_OUT_HEADING}</h3>
                    <ul aria-labelledby="curation-left-out">
                      {(draft.left_out ?? []).map((group, i) => (
                        <li key={i}>
                          {group.layer === null ? WHOLE_FILE : <>لایهٔ «<bdi>{group.layer}</bdi>»</>}
                          {(group.kinds ?? []).length > 0 && <p className={styles.leftOutKinds}>{leftOutKinds(group.kinds ?? [])}</p>}
                          <ul>
                            {group.words.map((words) => (
                              <li key={words}>
                                <bdi dir="ltr">{words}</bdi>
                              </li>
                            ))}
                          </ul>
                        </li>
                      ))}
                    </ul>
                  </>
                )}
              </div>
            )}
            {draft.fonts.length > 0 && (
              <div>
                <h3>قلم‌ها</h3>
                <ul>
                  {draft.fonts.map((f) => (
                    <li key={f.family}>
                      {f.family}:{' '}
                      {f.state === 'library' ? 'در کتابخانهٔ استودیو (خودکار نصب می‌شود)' : f.state === 'substitute' ? `جایگزین: ${f.substitute ?? ''}` : 'پیدا نشد'}
                      {f.lacks && <p className={page.error}>{lacksFaceText(f)}</p>}
                    </li>
                  ))}
                </ul>
              </div>
            )}
            {draft.package_fonts > 0 && (
              <p className={page.hint}>{formatCount(draft.package_fonts)} فایل قلم همراه بسته بود؛ برای قالب از قلم‌های کتابخانه یا جایگزین استفاده می‌شود.</p>
            )}
            {draft.fonts.some((f) => f.state === 'substitute') && (
              <label className={styles.inline}>
                <input type="checkbox" checked={fontsSeen} onChange={(e) => setFontsSeen(e.target.checked)} />
                قلم جایگزین را در «آزمون جای‌ها» دیدم و درست است
              </label>
            )}
          </section>
          <section className={page.box} aria-labelledby="curation-slots">
            <h2 id="curation-slots" className={page.sectionTitle}>
              جای‌ها
            </h2>
            <label className={styles.stack}>
              نام قالب
              <LimitedInput dir="auto" limit={TITLE_MAX} value={proposal.title_fa} onText={(t) => setProposal({ ...proposal, title_fa: t })} />
            </label>
            {proposal.slots.length === 0 ? (
              <p>جایی پیشنهاد نشد.</p>
            ) : (
              <table className={page.table}>
                <thead>
                  <tr>
                    <th>لایه</th>
                    <th>کاربرد</th>
                    <th>نمونه</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {proposal.slots.map((s) => (
                    <tr key={s.id}>
                      <td>{layerName(s.native_layer_id)}</td>
                      <td>
                        <select aria-label={`کاربرد ${layerName(s.native_layer_id)}`} value={s.role} onChange={(e) => setProposal(setSlotRole(proposal, s.id, e.target.value))}>
                          {rolesFor(s.kind).map(([v, label]) => (
                            <option key={v} value={v}>
                              {label}
                            </option>
                          ))}
                        </select>
                      </td>
                      <td dir="auto">{s.sample || (s.kind === 'type' ? '' : 'عکس')}</td>
                      <td>
                        <button type="button" onClick={() => setProposal(removeSlot(proposal, s.id))}>
                          حذف
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            <h3>رنگ برند روی لایه‌ها</h3>
            {proposal.recolor.length === 0 ? (
              <p>لایه‌ای برای رنگ برند پیشنهاد نشد.</p>
            ) : (
              proposal.recolor.map((r, i) => (
                <div key={`${r.native_layer_id}-${i}`} className={page.row}>
                  <span>{layerName(r.native_layer_id)}</span>
                  <select aria-label={`رنگ ${layerName(r.native_layer_id)}`} value={r.palette_key} onChange={(e) => setProposal(setRecolorKey(proposal, i, e.target.value))}>
                    {RECOLOR_KEYS.map(([v, label]) => (
                      <option key={v} value={v}>
                        {label}
                      </option>
                    ))}
                  </select>
                  <button type="button" onClick={() => setProposal(removeRecolor(proposal, i))}>
                    بدون رنگ برند
                  </button>
                </div>
              ))
            )}
            <details>
              <summary>لایه‌هایی که پنهان می‌شوند (واترمارک و تبلیغ)</summary>
              <ul className={styles.layers}>
                {proposal.layers
                  .filter((l) => l.kind !== 'group' || l.depth === 0)
                  .map((l) => {
                    const hidden = hiddenLayers.has(l.id);
                    return (
                      <li key={String(l.id)} style={{ paddingInlineStart: `${l.depth * 16}px` }}>
                        <label>
                          <input
                            type="checkbox"
                            checked={hidden}
                            disabled={usedLayers.has(l.id) && !hidden}
                            onChange={(e) => setProposal(setLayerHidden(proposal, l.id, e.target.checked))}
                          />
                          {l.name} ({l.kind})
                        </label>
                      </li>
                    );
                  })}
              </ul>
            </details>
          </section>
          <section className={page.box} aria-labelledby="curation-finish">
            <h2 id="curation-finish" className={page.sectionTitle}>
              ثبت
            </h2>
            <fieldset className={styles.licence}>
              <legend>این قالب برای کیست؟</legend>
              <label>
                <input type="radio" name="licence" checked={licence === 'brand_private'} onChange={() => setLicence('brand_private')} />
                فقط برای همین برند ({brandName})، طرح خود برند
              </label>
              <label>
                <input type="radio" name="licence" checked={licence === 'cleared'} disabled={!draft.can_share} onChange={() => setLicence('cleared')} />
                کتابخانهٔ مشترک همهٔ برند‌ها (مجوز استفادهٔ تجاری تأیید‌شده)
              </label>
              {!draft.can_share && <p className={page.hint}>افزودن به کتابخانهٔ مشترک فقط برای مدیر سامانه است.</p>}
            </fieldset>
            {changed && <p>تغییر‌های شما هنوز آزموده نشده است؛ «آزمون دوباره» را بزنید.</p>}
            <div className={page.row}>
              <Button variant="secondary" disabled={busy} onClick={() => void check()}>
                {step === 'check' ? 'در حال آزمون...' : 'آزمون دوباره'}
              </Button>
              <Button disabled={busy || !isReady} onClick={() => void finish()}>
                {step === 'finish' ? 'در حال نصب...' : 'ثبت و نصب قالب'}
              </Button>
              <Button variant="secondary" disabled={busy} onClick={discard}>
                کنار گذاشتن
              </Button>
            </div>
            {!isReady && !changed && <p className={page.hint}>ثبت وقتی ممکن است که همهٔ بررسی‌ها سبز باشند.</p>}
            {(finishError || draft.finish_refused) && (
              <div role="alert" className={page.error}>
                {finishError && <p>{finishError}</p>}
                {draft.finish_refused && <p>{finishRefusalText(draft.finish_refused)}</p>}
              </div>
            )}
          </section>
        </>
      )}
      <footer className={styles.footer}>
        فایل: {draft ? <Ltr path>{draftFilePath(draft)}</Ltr> : '—'}
      </footer>
    </div>
  );
}
