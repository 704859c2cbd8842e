// The brand's templates on this PC: the cloud store's list merged with what is installed, downloads
// with progress, library installs, removal, publishing to the cloud, and recent template projects.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { readCurrentAccount } from '../../core/account';
import { useApp } from '../../core/AppProvider';
import { assetUrl, callCommand, listenEvent } from '../../core/bridge';
import { serverAddress } from '../../core/config';
import { codeError, errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatCount, formatDateTime } from '../../widgets/format';
import { useAccess } from '../../widgets/hooks';
import { reviewWaitsText } from '../template-project/project';
import { LibraryAutoInstall } from './LibraryAutoInstall';
import {
  applyDownloadEvent,
  formatKeys,
  formatLabel,
  matchesFilters,
  percent,
  percentText,
  PUBLISH_START,
  publishCounter,
  publishSummary,
  readDownloadEvent,
  revisionText,
  sizeText,
  stageLabel,
  stateLine,
  tagLabel,
  type JobEntry,
  type ProjectSummary,
  type PublishProgress,
  type TemplateItem,
  type TemplateList,
} from './templates';
import styles from './TemplatesPage.module.css';

type Message = { tone: 'info' | 'error'; text: string };
const LIBRARY_KEY = '__library';

export const projectPath = (id: string) => `/templates/projects/${encodeURIComponent(id)}`;

/** Who adds templates and where, told to a person who cannot: the curation page is theirs alone. */
export const WHO_ADDS_TEMPLATES_TEXT =
  'قالب تازه را صاحب یا ویراستار این برند (برای همین برند) یا مدیر پلمورا (برای کتابخانهٔ مشترک) در صفحهٔ «افزودن قالب» می‌افزاید؛ اگر قالبی لازم دارید، از آنان بخواهید.';

/**
 * Whether the person adds templates on the curation page, as its commands allow: an administrator,
 * or a member whose access to the brand grants "templates.publish" (its owner or editor). None
 * until both are known.
 */
function useAddsTemplates(brandId: string | undefined, access: { can: (permission: string) => boolean; known: boolean }): boolean | null {
  const account = useLoad(() => readCurrentAccount(), [brandId]);
  if (!account.value || !access.known) return null;
  return account.value.admin || access.can('templates.publish');
}

export function templatesSummary(list: TemplateList | null, projects: number): string {
  if (!list) return 'فهرست قالب‌ها در حال خواندن است';
  const installed = list.items.filter((i) => i.state !== 'available').length;
  return `${formatCount(installed)} قالب نصب‌شده از ${formatCount(list.items.length)}؛ ${formatCount(projects)} طرح ساخته‌شده`;
}

export function TemplateDownloadProgress({ title, entry, onCancel }: { title: string; entry: JobEntry; onCancel?: () => void }) {
  const measured = entry.stage === 'source' || entry.stage === 'reference';
  const p = percent(entry.done, entry.total);
  return (
    <div className={styles.progress}>
      <p>
        {stageLabel(entry.stage)}
        {measured && ` — ${percentText(p)}`}
      </p>
      {measured ? (
        <progress max={100} value={p} aria-label={`پیشرفت دریافت ${title}`} />
      ) : (
        <progress max={100} aria-label={`پیشرفت دریافت ${title}`} />
      )}
      {onCancel && (
        <Button variant="secondary" disabled={entry.stage === 'installing'} aria-label={`لغو دریافت ${title}`} onClick={onCancel}>
          لغو
        </Button>
      )}
    </div>
  );
}

export function TemplatesPage() {
  const { selectedBrand, settings } = useApp();
  const navigate = useNavigate();
  const alive = useAlive();
  const access = useAccess();
  const { can } = access;
  const adds = useAddsTemplates(selectedBrand?.id, access);
  const scope = `${serverAddress(settings)}|${selectedBrand?.tenant_id ?? ''}|${selectedBrand?.id ?? ''}`;
  const scopeRef = useRef(scope);
  scopeRef.current = scope;
  const under = useCallback(
    (started: string) => () => alive.current && scopeRef.current === started,
    [alive],
  );

  const [list, setList] = useState<TemplateList | null>(null);
  const [listError, setListError] = useState('');
  const [loading, setLoading] = useState(false);
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [projectError, setProjectError] = useState('');
  const [jobs, setJobsState] = useState<Record<string, JobEntry>>({});
  const jobsRef = useRef<Record<string, JobEntry>>({});
  const [messages, setMessages] = useState<Record<string, Message>>({});
  const [preparing, setPreparing] = useState<string | null>(null);
  const [libraryBusy, setLibraryBusy] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [publish, setPublish] = useState<PublishProgress | null>(null);
  const [publishError, setPublishError] = useState('');
  const [search, setSearch] = useState('');
  const [format, setFormat] = useState('all');
  const [suggestedOnly, setSuggestedOnly] = useState(false);
  const listSeq = useRef(0);
  const publishOff = useRef<(() => Promise<void>) | null>(null);

  const setJobs = (next: Record<string, JobEntry>) => {
    jobsRef.current = next;
    setJobsState(next);
  };
  const putJob = (id: string, entry: JobEntry | null) => {
    const next = { ...jobsRef.current };
    if (entry) next[id] = entry;
    else delete next[id];
    setJobs(next);
  };
  const say = (id: string, message: Message | null) =>
    setMessages((old) => {
      const next = { ...old };
      if (message) next[id] = message;
      else delete next[id];
      return next;
    });

  const loadList = useCallback(() => {
    const seq = ++listSeq.current;
    const current = under(scopeRef.current);
    const fresh = () => current() && seq === listSeq.current;
    setLoading(true);
    setListError('');
    callCommand('desktop_templates').then(
      (r) => {
        if (!fresh()) return;
        const items = Array.isArray(r?.items) ? r.items : [];
        setList({ items, online: r?.online !== false });
        // A download started before the page opened shows as running.
        const next = { ...jobsRef.current };
        for (const item of items)
          if (item.downloading && !next[item.template_id])
            next[item.template_id] = { jobId: null, stage: 'connecting', done: 0, total: item.source_bytes ?? 0 };
        setJobs(next);
        setLoading(false);
      },
      (e) => {
        if (!fresh()) return;
        setList(null);
        setListError(errorText(e));
        setLoading(false);
      },
    );
  }, [under]);

  const loadProjects = useCallback(() => {
    const current = under(scopeRef.current);
    callCommand('template_projects').then(
      (r) => {
        if (!current()) return;
        setProjects(Array.isArray(r) ? r : []);
        setProjectError('');
      },
      (e) => {
        if (!current()) return;
        setProjects([]);
        setProjectError(errorText(e));
      },
    );
  }, [under]);

  useEffect(() => {
    setList(null);
    setJobs({});
    setMessages({});
    setProjects([]);
    setProjectError('');
    loadList();
    loadProjects();
    return () => {
      listSeq.current++;
    };
  }, [scope, loadList, loadProjects]);

  useEffect(
    () => () => {
      publishOff.current?.().catch(() => {});
      publishOff.current = null;
    },
    [],
  );

  useNativeEvent('template-download', (e) => {
    const event = readDownloadEvent(e.payload);
    if (!event) return;
    const outcome = applyDownloadEvent(jobsRef.current[event.template_id], event);
    switch (outcome.kind) {
      case 'ignore':
        return;
      case 'progress':
        putJob(event.template_id, outcome.entry);
        return;
      case 'done':
        putJob(event.template_id, null);
        say(event.template_id, { tone: 'info', text: 'قالب نصب شد و روی این دستگاه آماده است.' });
        loadList();
        return;
      case 'canceled':
        putJob(event.template_id, null);
        say(event.template_id, { tone: 'info', text: errorText(codeError('template.download_canceled')) });
        return;
      case 'failed':
        putJob(event.template_id, null);
        say(event.template_id, { tone: 'error', text: errorText(outcome.error) });
        return;
    }
  });

  const download = async (item: TemplateItem) => {
    const id = item.template_id;
    const current = under(scope);
    say(id, null);
    putJob(id, { jobId: null, stage: 'connecting', done: 0, total: item.source_bytes ?? 0 });
    try {
      const jobId = await callCommand('desktop_template_download', { templateId: id });
      if (!current()) return;
      const entry = jobsRef.current[id];
      if (entry && entry.jobId === null) putJob(id, { ...entry, jobId });
    } catch (e) {
      if (!current()) return;
      putJob(id, null);
      say(id, { tone: 'error', text: errorText(e) });
    }
  };

  const cancel = async (id: string) => {
    const current = under(scope);
    try {
      await callCommand('desktop_template_cancel', { templateId: id });
      if (!current()) return;
      putJob(id, null);
      say(id, { tone: 'info', text: errorText(codeError('template.download_canceled')) });
    } catch (e) {
      if (current()) say(id, { tone: 'error', text: errorText(e) });
    }
  };

  const use = async (id: string) => {
    const current = under(scope);
    say(id, null);
    setPreparing(id);
    try {
      const r = await callCommand('template_project_create', { templateId: id });
      if (current()) navigate(projectPath(r.project_id));
    } catch (e) {
      if (current()) say(id, { tone: 'error', text: errorText(e) });
    } finally {
      if (alive.current) setPreparing(null);
    }
  };

  const addFromLibrary = async (id: string | null) => {
    const current = under(scope);
    setLibraryBusy(id ?? LIBRARY_KEY);
    try {
      if (id) {
        await callCommand('library_template_install', { templateId: id });
        if (current()) say(id, { tone: 'info', text: 'قالب برای این برند آماده شد.' });
      } else {
        const n = await callCommand('library_template_install_all');
        if (current()) {
          setListError('');
          say(LIBRARY_KEY, { tone: 'info', text: `${formatCount(n)} قالب به این برند افزوده شد.` });
        }
      }
      if (current()) loadList();
    } catch (e) {
      if (current()) say(id ?? LIBRARY_KEY, { tone: 'error', text: errorText(e) });
    } finally {
      if (alive.current) setLibraryBusy(null);
    }
  };

  const remove = async (item: TemplateItem) => {
    const current = under(scope);
    try {
      await callCommand('template_remove', { templateId: item.template_id });
      if (!current()) return;
      setRemoving(null);
      say(LIBRARY_KEY, { tone: 'info', text: `قالب «${item.title_fa}» از این برند حذف شد.` });
      loadList();
    } catch (e) {
      if (!current()) return;
      setRemoving(null);
      say(item.template_id, { tone: 'error', text: errorText(e) });
    }
  };

  const startPublish = async () => {
    const current = under(scope);
    setPublishError('');
    setPublish(PUBLISH_START);
    const stop = () => {
      const off = publishOff.current;
      publishOff.current = null;
      off?.().catch(() => {});
    };
    try {
      const off = await listenEvent('template-publish', (e) => {
        if (!current() || !e.payload || typeof e.payload !== 'object') return;
        setPublish(e.payload);
        if (e.payload.finished) {
          stop();
          loadList();
        }
      });
      if (!alive.current) {
        await off();
        return;
      }
      publishOff.current = off;
      await callCommand('templates_publish');
    } catch (e) {
      stop();
      if (!current()) return;
      setPublish(null);
      setPublishError(errorText(e));
    }
  };

  usePageSummary('templates', 'قالب‌ها', templatesSummary(list, projects.length));

  const items = list?.items ?? [];
  const online = list?.online !== false;
  const keys = formatKeys(items);
  const suggested = items.filter((i) => i.suggested).length;
  const visible = items.filter((i) => matchesFilters(i, { format, suggestedOnly, search }));
  const libraryCount = items.filter((i) => i.library).length;
  const publishRunning = publish !== null && !publish.finished;
  const libraryMessage = messages[LIBRARY_KEY];

  const card = (item: TemplateItem) => {
    const id = item.template_id;
    const job = jobs[id];
    const message = messages[id];
    const details = [item.revision != null ? revisionText(item.revision) : '', item.source_bytes ? `حجم ${sizeText(item.source_bytes)}` : '']
      .filter(Boolean)
      .join('، ');
    return (
      <li key={id} className={styles.card}>
        <div className={styles.reference}>{item.reference ? <img src={assetUrl(item.reference)} alt="" /> : <span aria-hidden="true">🎨</span>}</div>
        <h3 className={styles.cardTitle}>{item.title_fa}</h3>
        {item.suggested && <span className={page.badgeOk + ' ' + page.badge}>پیشنهادی برای این برند</span>}
        {(item.tags ?? []).length > 0 && (
          <ul className={styles.chips} aria-label="موضوع‌ها">
            {(item.tags ?? []).map((t) => (
              <li key={t}>{tagLabel(t)}</li>
            ))}
          </ul>
        )}
        {(item.formats ?? []).length > 0 && (
          <ul className={styles.chips}>
            {(item.formats ?? []).map((f) => (
              <li key={f}>{formatLabel(f)}</li>
            ))}
          </ul>
        )}
        {details && <p className={page.hint}>{details}</p>}
        <p className={styles.state}>{stateLine(item)}</p>
        {item.review_waits && item.review_waits.length > 0 && <p className={`${styles.state} ${page.error}`}>{reviewWaitsText(item.review_waits)}</p>}
        {job ? (
          <TemplateDownloadProgress
            title={item.title_fa}
            entry={job}
            onCancel={() => void cancel(id)}
          />
        ) : (
          <div className={styles.buttons}>
            {item.state !== 'available' && (
              <Button
                disabled={preparing !== null || (item.review_waits ?? []).length > 0}
                aria-label={`استفاده از قالب ${item.title_fa}`}
                onClick={() => void use(id)}
              >
                {preparing === id ? 'در حال آماده‌سازی...' : 'استفاده از قالب'}
              </Button>
            )}
            {item.library && (
              <Button disabled={libraryBusy !== null} aria-label={`افزودن قالب ${item.title_fa} به این برند`} onClick={() => void addFromLibrary(id)}>
                {libraryBusy === id ? 'در حال افزودن…' : 'افزودن به این برند'}
              </Button>
            )}
            {!item.library && (item.local || item.state === 'installed') &&
              (removing === id ? (
                <span className={styles.question}>
                  این قالب از این برند{online && ' (و اگر در پلمورا منتشر شده، از آن‌جا هم)'} حذف شود؟
                  <Button variant="danger" aria-label={`بله، حذف قالب ${item.title_fa}`} onClick={() => void remove(item)}>
                    بله، حذف
                  </Button>
                  <Button variant="secondary" onClick={() => setRemoving(null)}>
                    انصراف
                  </Button>
                </span>
              ) : (
                <Button variant="secondary" aria-label={`حذف قالب ${item.title_fa} از برند`} onClick={() => setRemoving(id)}>
                  حذف از برند
                </Button>
              ))}
            {online && !item.library && item.state !== 'installed' &&
              (item.state === 'update' ? (
                <Button variant="secondary" aria-label={`به‌روزرسانی قالب ${item.title_fa}`} onClick={() => void download(item)}>
                  به‌روزرسانی
                </Button>
              ) : (
                <Button aria-label={`دریافت قالب ${item.title_fa}`} onClick={() => void download(item)}>
                  دریافت
                </Button>
              ))}
          </div>
        )}
        {message && (
          <p role={message.tone === 'error' ? 'alert' : 'status'} className={message.tone === 'error' ? page.error : styles.info}>
            {message.text}
          </p>
        )}
      </li>
    );
  };

  // Shown to those the curation page lets add templates; the others are told who adds them.
  const addTemplate = adds === true && <Button onClick={() => navigate('/curation')}>افزودن قالب</Button>;

  return (
    <div className={`${page.page} ${page.controls}`}>
      <div className={styles.header}>
        <Button variant="secondary" onClick={() => navigate('/dashboard')}>
          ← بازگشت
        </Button>
        <h1 className={page.title}>قالب‌ها</h1>
        {addTemplate}
        <Button
          variant="secondary"
          disabled={loading}
          onClick={() => {
            loadList();
            loadProjects();
          }}
        >
          تازه‌سازی فهرست
        </Button>
      </div>
      {list && !online && (
        <p className={styles.offline}>
          فهرست قالب‌های سرور در دسترس نیست؛ قالب‌های نصب‌شده یا گزینش‌شده روی این دستگاه نشان داده می‌شوند و دریافت تا وصل‌شدن دوباره ممکن نیست.
        </p>
      )}
      {libraryCount > 0 && (
        <div className={page.row}>
          <p>{formatCount(libraryCount)} قالب در کتابخانهٔ این رایانه هست که این برند هنوز ندارد.</p>
          <Button disabled={libraryBusy !== null} onClick={() => void addFromLibrary(null)}>
            {libraryBusy === LIBRARY_KEY ? 'در حال افزودن…' : 'افزودن همهٔ قالب‌های کتابخانه به این برند'}
          </Button>
        </div>
      )}
      {libraryMessage && (
        <p role={libraryMessage.tone === 'error' ? 'alert' : 'status'} className={libraryMessage.tone === 'error' ? page.error : styles.info}>
          {libraryMessage.text}
        </p>
      )}
      {can('templates.publish') && items.some((i) => i.local) && (
        <section className={page.box} aria-labelledby="templates-publish">
          <h2 id="templates-publish" className={page.sectionTitle}>
            همگام با پلمورا
          </h2>
          <p className={page.hint}>
            قالب‌های این رایانه را برای این برند در پلمورا منتشر کنید تا پنل وب و رایانه‌های دیگر برند همین قالب‌ها را داشته باشند. قالبی که در پلمورا حذف شده باشد از این رایانه هم برداشته می‌شود.
          </p>
          <div className={page.row}>
            <Button disabled={publishRunning} onClick={() => void startPublish()}>
              {publishRunning ? 'در حال همگام‌سازی…' : 'همگام کردن قالب‌ها با پلمورا'}
            </Button>
          </div>
          {publish && !publish.finished && (
            <p role="status">
              {publish.total === 0
                ? 'در حال خواندن قالب‌های برند در پلمورا…'
                : `${publishCounter(publish)}${publish.current ? `: ${publish.current}` : ''}`}
            </p>
          )}
          {publish?.finished && publish.error && (
            <p role="alert" className={page.error}>
              {errorText(codeError(publish.error))}
            </p>
          )}
          {publish?.finished && !publish.error && (
            <>
              <p role="status">{publishSummary(publish)}</p>
              {publish.failed.length > 0 && (
                <ul aria-label="قالب‌های منتشر‌نشده">
                  {publish.failed.map((f) => (
                    <li key={f.template_id}>
                      {f.title}: {errorText(codeError(f.code))}
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
          {publishError && (
            <p role="alert" className={page.error}>
              {publishError}
            </p>
          )}
        </section>
      )}
      {(projects.length > 0 || projectError) && (
        <section aria-labelledby="recent-projects">
          <h2 id="recent-projects" className={page.sectionTitle}>
            طرح‌های اخیر
          </h2>
          {projectError ? (
            <p className={styles.notice}>{projectError}</p>
          ) : (
            <ul className={styles.projects}>
              {projects.map((p) => (
                <li key={p.project_id} className={styles.project}>
                  {p.preview ? <img src={assetUrl(p.preview)} alt="" /> : <span aria-hidden="true">🎨</span>}
                  <div>
                    <p className={styles.cardTitle}>{p.title_fa}</p>
                    <p className={page.hint}>آخرین تغییر: {formatDateTime(p.updated_at)}</p>
                    {p.available === false && <p className={page.hint}>قالب این طرح دیگر فعال نیست؛ فقط دیدنی است.</p>}
                    <Button variant="secondary" aria-label={`ادامهٔ طرح ${p.title_fa}`} onClick={() => navigate(projectPath(p.project_id))}>
                      ادامهٔ ویرایش
                    </Button>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
      {items.length > 0 && (
        <div className={styles.toolbar}>
          <label className={styles.inline}>
            <span className="sr-only">جست‌وجوی قالب</span>
            <input type="search" aria-label="جست‌وجوی قالب" placeholder="جست‌وجو در نام قالب‌ها" value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          {suggested > 0 && (
            <button type="button" className={styles.pill} aria-pressed={suggestedOnly} onClick={() => setSuggestedOnly((s) => !s)}>
              پیشنهادی برای این برند ({formatCount(suggested)})
            </button>
          )}
          {keys.length >= 2 && (
            <div role="group" aria-label="قالب‌بندی" className={styles.pills}>
              {['all', ...keys].map((k) => (
                <button key={k} type="button" className={styles.pill} aria-pressed={format === k} onClick={() => setFormat(k)}>
                  {k === 'all' ? 'همه' : formatLabel(k)}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      {!list && (loading || !listError) ? (
        <p role="status">در حال خواندن فهرست قالب‌ها...</p>
      ) : listError ? (
        <div className={page.row}>
          <p role="alert" className={page.error}>
            {listError}
          </p>
          <Button onClick={loadList}>تلاش دوباره</Button>
        </div>
      ) : list && items.length === 0 ? (
        <div className={page.box}>
          <p>
            {online
              ? 'هنوز قالبی برای این برند آماده نشده است. وقتی قالبی در پنل پلمورا آماده شود، این‌جا نشان داده می‌شود.'
              : 'قالبی روی این دستگاه نصب نیست. برای دریافت قالب به اینترنت وصل شوید و فهرست را تازه کنید.'}
          </p>
          {adds === true && <p>می‌توانید قالب PSD خودتان یا قالب کتابخانه را هم با «افزودن قالب» آماده کنید.</p>}
          {adds === false && <p>{WHO_ADDS_TEMPLATES_TEXT}</p>}
          {addTemplate}
          {adds === true && <LibraryAutoInstall onInstalled={loadList} />}
        </div>
      ) : list && visible.length === 0 ? (
        <p>قالبی با این جست‌وجو پیدا نشد.</p>
      ) : (
        list && (
          <ul className={styles.grid} aria-label="قالب‌های برند">
            {visible.map(card)}
          </ul>
        )
      )}
    </div>
  );
}
