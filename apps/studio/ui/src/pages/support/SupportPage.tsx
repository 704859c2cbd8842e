// The way to the cloud service's support: help articles first, then a request with attachments,
// answered by the automatic responder when it is on and handed to staff after a preview of exactly
// what goes; and the person's tickets with replies, closing and rating.
import { useCallback, useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type {
  EscalationPlan,
  HelpArticle,
  HelpHit,
  SupportAiState,
  SupportContact as Contact,
  SupportFile as StagedFile,
  SupportSession as Talk,
  TicketThread as TicketView,
} from '../../core/commands.gen';
import { errorMessages, errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { RetryButton } from '../../widgets/RetryButton';
import { openFileDialog } from '../../widgets/fileDialog';
import { formatCount, formatDateTime } from '../../widgets/format';
import { renderLightMarkup } from './lightMarkup';
import {
  attachmentAllowed,
  cleanSearch,
  fileName,
  helpKindLabels,
  helpTopics,
  kindCategory,
  kindLabel,
  MAX_FILES,
  normalKind,
  requestKinds,
  requestProblem,
  responderOffText,
  sizeText,
  sortAnswers,
  sortTickets,
  statusLink,
  ticketStatusLabels,
  topicOf,
  type HelpItem,
  type TicketSummary,
} from './support';

export function SupportPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const alive = useAlive();
  const [tab, setTab] = useState<'help' | 'tickets'>('help');
  const [flow, setFlow] = useState(0);
  const [draft] = useState(() => {
    const d = (location.state as { ticketDraft?: { subject?: unknown; body?: unknown; ticket_kind?: unknown } } | null)?.ticketDraft;
    if (d && typeof d.subject === 'string' && typeof d.body === 'string' && d.subject.trim() && d.body.trim())
      return { subject: d.subject, body: d.body, kind: normalKind(d.ticket_kind) };
    return null;
  });
  useEffect(() => {
    if ((location.state as { ticketDraft?: unknown } | null)?.ticketDraft) navigate(location.pathname, { replace: true, state: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [tickets, setTickets] = useState<TicketSummary[] | null>(null);
  const [waiting, setWaiting] = useState(0);
  const [contact, setContact] = useState<Contact | null>(null);
  const [listError, setListError] = useState('');
  const [openTicket, setOpenTicket] = useState<string | null>(null);
  const [status, setStatus] = useState('');
  const loadLists = useCallback(() => {
    Promise.all([callCommand('tickets_list'), callCommand('support_contact')]).then(
      ([t, c]) => {
        if (!alive.current) return;
        setTickets(t.items);
        setWaiting(t.waiting_for_me);
        setContact(c);
        setListError('');
      },
      (e) => alive.current && setListError(errorText(e)),
    );
  }, [alive]);
  useEffect(loadLists, [loadLists]);
  usePageSummary('support', 'پشتیبانی پلمورا', tickets ? `${formatCount(waiting)} تیکت منتظر پاسخ شما.` : 'تماس با پشتیبانی و تیکت‌ها.');

  const tabs = useRef<Record<string, HTMLButtonElement | null>>({});
  const switchTab = (to: 'help' | 'tickets') => {
    setTab(to);
    setStatus('');
    tabs.current[to]?.focus();
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') switchTab(tab === 'help' ? 'tickets' : 'help');
  };
  const sent = (ticket: { id: string; reference: string }) => {
    setFlow((f) => f + 1);
    setTab('tickets');
    setOpenTicket(ticket.id);
    loadLists();
    setStatus(`تیکت ${ticket.reference} فرستاده شد؛ وقتی پشتیبانی پاسخ بدهد در «هشدار‌ها و پیام‌ها» خبر می‌گیرید.`);
  };

  return (
    <div className={page.page}>
      <h1 className={page.title}>پشتیبانی پلمورا</h1>
      <p role="status">{status}</p>
      <div role="tablist" aria-label="پشتیبانی" onKeyDown={keys}>
        {(['help', 'tickets'] as const).map((t) => (
          <button
            key={t}
            ref={(el) => {
              tabs.current[t] = el;
            }}
            role="tab"
            type="button"
            aria-selected={tab === t}
            tabIndex={tab === t ? 0 : -1}
            onClick={() => switchTab(t)}
          >
            {t === 'help' ? 'کمک گرفتن' : waiting > 0 ? `تیکت‌های من (${formatCount(waiting)})` : 'تیکت‌های من'}
          </button>
        ))}
      </div>
      <div role="tabpanel" hidden={tab !== 'help'}>
        <SupportRequestFlow
          key={flow}
          draft={flow === 0 ? draft : null}
          onSent={sent}
          onEnd={() => {
            setFlow((f) => f + 1);
            loadLists();
          }}
        />
        <ContactBox contact={contact} loaded={tickets !== null || listError !== ''} />
      </div>
      <div role="tabpanel" hidden={tab !== 'tickets'}>
        {listError && (
          <p role="alert" className={page.error}>
            {listError} <RetryButton onRetry={loadLists} />
          </p>
        )}
        {openTicket ? (
          <TicketPanel
            id={openTicket}
            onBack={() => setOpenTicket(null)}
            onChanged={(said) => {
              setStatus(said);
              loadLists();
            }}
          />
        ) : (
          <section aria-labelledby="my-tickets">
            <h2 id="my-tickets" className={page.sectionTitle}>
              تیکت‌های من
            </h2>
            <Button variant="secondary" onClick={() => switchTab('help')}>
              تیکت تازه
            </Button>
            {tickets && tickets.length === 0 && <p>هنوز تیکتی نفرستاده‌اید.</p>}
            <ul aria-label="فهرست تیکت‌ها">
              {sortTickets(tickets ?? []).map((t) => (
                <li key={t.id}>
                  <button type="button" onClick={() => setOpenTicket(t.id)}>
                    {t.subject} · {t.reference} · {ticketStatusLabels[t.status] ?? ticketStatusLabels.waiting_support}
                    {t.urgent ? ' · فوری' : ''} · {formatDateTime(t.last_activity)}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </div>
  );
}

function ContactBox({ contact, loaded }: { contact: Contact | null; loaded: boolean }) {
  const link = statusLink(contact?.status_url);
  const any = contact && (contact.phone || contact.email || contact.telegram || contact.hours || link);
  return (
    <section aria-labelledby="contact-title">
      <h2 id="contact-title" className={page.sectionTitle}>
        راه‌های تماس
      </h2>
      {!contact ? (
        <p>{loaded ? 'مدیر هنوز راه تماسی نگذاشته است؛ از همین‌جا تیکت بفرستید.' : 'در حال خواندن…'}</p>
      ) : !any ? (
        <p>مدیر هنوز راه تماسی نگذاشته است؛ از همین‌جا تیکت بفرستید.</p>
      ) : (
        <dl>
          {contact.phone && (
            <>
              <dt>تلفن</dt>
              <dd dir="ltr">{contact.phone}</dd>
            </>
          )}
          {contact.email && (
            <>
              <dt>ایمیل</dt>
              <dd dir="ltr">{contact.email}</dd>
            </>
          )}
          {contact.telegram && (
            <>
              <dt>تلگرام</dt>
              <dd dir="ltr">{contact.telegram}</dd>
            </>
          )}
          {contact.hours && (
            <>
              <dt>ساعت پاسخگویی</dt>
              <dd>{contact.hours}</dd>
            </>
          )}
          {link && (
            <>
              <dt>وضعیت سرویس</dt>
              <dd>
                <a href={link} target="_blank" rel="noreferrer noopener">
                  وضعیت سرویس
                </a>
              </dd>
            </>
          )}
        </dl>
      )}
      {contact?.note && <p>{contact.note}</p>}
    </section>
  );
}

// ---- help --------------------------------------------------------------------------------------

type View = { kind: 'topics' } | { kind: 'topic'; id: string; shown: number } | { kind: 'search'; q: string; hits: HelpHit[]; confident: boolean };

export function HelpFinder({ onWrite, onArticle }: { onWrite: (text: string) => void; onArticle: (id: string) => void }) {
  const alive = useAlive();
  const index =
    useLoad<HelpItem[]>(
      () =>
        callCommand('support_help_index').then(
          (i) => (Array.isArray(i?.items) ? i.items : []),
          () => [],
        ),
      [],
    ).value ?? null;
  const [view, setView] = useState<View>({ kind: 'topics' });
  const [text, setText] = useState('');
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState('');
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), [view]);
  const search = async (e: FormEvent) => {
    e.preventDefault();
    const q = cleanSearch(text);
    setError('');
    if (q.length < 2) return setView({ kind: 'topics' });
    setSearching(true);
    try {
      const found = await callCommand('support_help_search', { query: q });
      if (alive.current) setView({ kind: 'search', q, hits: found.hits.slice(0, 5), confident: found.confident });
    } catch (err) {
      if (alive.current) {
        setView({ kind: 'topics' });
        setError(errorText(err));
      }
    } finally {
      if (alive.current) setSearching(false);
    }
  };
  const byTopic = (id: string) => sortAnswers((index ?? []).filter((i) => topicOf(i.feature) === id));
  const answers: (HelpItem | HelpHit)[] = view.kind === 'topic' ? byTopic(view.id).slice(0, view.shown) : view.kind === 'search' ? view.hits : [];
  return (
    <section aria-labelledby="help-title">
      <h2 id="help-title" className={page.sectionTitle}>
        چه کمکی می‌خواهید؟
      </h2>
      <p className={page.hint}>پرسشتان را بنویسید یا موضوعش را انتخاب کنید.</p>
      <form role="search" aria-label="جست‌وجو در راهنما" onSubmit={search} className={page.controls}>
        <label className={page.field}>
          پرسشتان را بنویسید
          <input value={text} placeholder="مثلاً: اشتراک برندم فعال نشد" onChange={(e) => setText(e.target.value)} />
        </label>
        <Button type="submit" disabled={searching}>
          {searching ? 'در حال جست‌وجو…' : 'جست‌وجو'}
        </Button>
        <Button variant="secondary" onClick={() => onWrite(text)}>
          مستقیم می‌نویسم
        </Button>
      </form>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {view.kind === 'topics' ? (
        index === null ? (
          <p>در حال خواندن راهنما…</p>
        ) : index.length === 0 ? (
          <p>راهنما الان در دسترس نیست؛ مشکلتان را مستقیم بنویسید.</p>
        ) : (
          <ul aria-label="موضوع‌ها" className={page.row}>
            {helpTopics
              .filter((t) => byTopic(t.id).length > 0)
              .map((t) => (
                <li key={t.id}>
                  <button type="button" onClick={() => setView({ kind: 'topic', id: t.id, shown: 5 })}>
                    <strong>{t.title}</strong>
                    <br />
                    {t.hint}
                  </button>
                </li>
              ))}
          </ul>
        )
      ) : (
        <div>
          <h3 ref={heading} tabIndex={-1}>
            {view.kind === 'topic'
              ? helpTopics.find((t) => t.id === view.id)?.title
              : view.hits.length === 0
                ? `برای «${view.q}» پاسخی پیدا نشد`
                : view.confident
                  ? `پاسخ «${view.q}»`
                  : `نزدیک‌ترین پاسخ‌ها به «${view.q}»`}
          </h3>
          <ul aria-label="پاسخ‌ها">
            {answers.map((a) => (
              <li key={a.id}>
                <button type="button" onClick={() => onArticle(a.id)}>
                  <strong>{a.title}</strong> · {helpKindLabels[a.kind] ?? a.kind}
                  <br />
                  {'snippet' in a ? a.snippet : a.summary}
                </button>
              </li>
            ))}
          </ul>
          {view.kind === 'topic' && byTopic(view.id).length > view.shown && (
            <Button variant="secondary" onClick={() => setView({ ...view, shown: view.shown + 5 })}>
              پرسش‌های بیشتر این موضوع
            </Button>
          )}
          {(answers.length === 0 || view.kind === 'search') && <p>اگر پاسخ را نیافتید، مشکلتان را برای پشتیبانی بنویسید.</p>}
          <Button variant="secondary" onClick={() => onWrite(view.kind === 'search' ? view.q : text)}>
            پاسخم را پیدا نکردم؛ می‌نویسم
          </Button>
          <Button variant="secondary" onClick={() => setView({ kind: 'topics' })}>
            ← موضوع‌ها
          </Button>
        </div>
      )}
    </section>
  );
}

export function HelpArticle({
  id,
  back,
  onBack,
  onMore,
  onDone,
}: {
  id: string;
  back: string;
  onBack: () => void;
  onMore: () => void;
  onDone: () => void;
}) {
  const read = useLoad<HelpArticle>(() => callCommand('support_help_article', { id }), [id]);
  const article = read.value ?? null;
  const error = read.failed ? errorText(read.error) : '';
  const [vote, setVote] = useState<boolean | null>(null);
  const title = useRef<HTMLHeadingElement>(null);
  useEffect(() => title.current?.focus(), [article]);
  const cast = (helpful: boolean) => {
    setVote(helpful);
    callCommand('support_help_vote', { id, helpful }).catch(() => {});
  };
  return (
    <article>
      <Button variant="secondary" onClick={onBack}>
        ← {back}
      </Button>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {!article && !error && <p>در حال خواندن…</p>}
      {article && (
        <>
          <h3 ref={title} tabIndex={-1}>
            {article.item.title}
          </h3>
          <p>{article.item.summary}</p>
          <div>{renderLightMarkup(article.body, article.item.title)}</div>
          <p>این پاسخ کمک کرد؟</p>
          <Button disabled={vote !== null} onClick={() => cast(true)}>
            بله، مشکلم حل شد
          </Button>
          <Button variant="secondary" disabled={vote !== null} onClick={() => cast(false)}>
            نه، هنوز مشکل دارم
          </Button>
          {vote === true && (
            <p>
              خوشحالیم که کمک کرد. <Button onClick={onDone}>پایان</Button>
            </p>
          )}
          {vote === false && <Button onClick={onMore}>ادامه و نوشتن مشکل</Button>}
        </>
      )}
    </article>
  );
}

// ---- attachments -------------------------------------------------------------------------------

export function AttachmentPicker({
  files,
  onChange,
  disabled,
}: {
  files: readonly StagedFile[];
  onChange: (files: StagedFile[]) => void;
  disabled?: boolean;
}) {
  const alive = useAlive();
  const [uploading, setUploading] = useState('');
  const [problems, setProblems] = useState<string[]>([]);
  const pick = async () => {
    const chosen = await openFileDialog({
      multiple: true,
      filters: [{ name: 'عکس، متن و PDF', extensions: ['png', 'jpg', 'jpeg', 'webp', 'txt', 'md', 'log', 'csv', 'json', 'pdf'] }],
    });
    if (!chosen) return;
    const paths = Array.isArray(chosen) ? chosen : [chosen];
    const room = MAX_FILES - files.length;
    const taken = paths.slice(0, Math.max(0, room));
    const said: string[] = [];
    if (paths.length > taken.length) said.push(`حداکثر ${formatCount(MAX_FILES)} فایل می‌شود؛ ${formatCount(paths.length - taken.length)} فایل اضافه نیامد.`);
    let list = [...files];
    for (const path of taken) {
      const name = fileName(path);
      if (!attachmentAllowed(path)) {
        said.push(`«${name}»: ${errorMessages['support.file_type']?.message ?? ''}`);
        continue;
      }
      setUploading(`در حال فرستادن «${name}»…`);
      try {
        const staged = await callCommand('support_stage_file', { path });
        list = [...list, staged];
        if (alive.current) onChange(list);
      } catch (e) {
        said.push(`«${name}»: ${errorText(e)}`);
      }
    }
    if (!alive.current) return;
    setUploading('');
    setProblems(said);
  };
  return (
    <fieldset>
      <legend>پیوست (اختیاری)</legend>
      <p className={page.hint}>
        عکس، متن یا PDF؛ تا {formatCount(MAX_FILES)} فایل. نوع‌های مجاز: png، jpg، webp، txt، md، log، csv و pdf. عکس‌ها بدون اطلاعات
        پنهان ذخیره می‌شوند.
      </p>
      <Button variant="secondary" disabled={disabled || files.length >= MAX_FILES || uploading !== ''} onClick={pick}>
        انتخاب فایل…
      </Button>
      {uploading && <p role="status">{uploading}</p>}
      {problems.map((p) => (
        <p key={p} role="alert" className={page.error}>
          {p}
        </p>
      ))}
      <ul aria-label="پیوست‌ها">
        {files.map((f) => (
          <li key={f.id}>
            {f.name} · {sizeText(f.size)}{' '}
            <Button
              variant="secondary"
              onClick={() => {
                callCommand('support_discard_file', { id: f.id }).catch(() => {});
                onChange(files.filter((x) => x.id !== f.id));
              }}
            >
              برداشتن
            </Button>
          </li>
        ))}
      </ul>
    </fieldset>
  );
}

// ---- the request flow --------------------------------------------------------------------------

type Step = 'help' | 'form' | 'talk' | 'preview' | 'done';

export function SupportRequestFlow({
  draft,
  onSent,
  onEnd,
}: {
  draft: { subject: string; body: string; kind: string } | null;
  onSent: (ticket: { id: string; reference: string }) => void;
  onEnd: () => void;
}) {
  const { brands, selectedBrand } = useApp();
  const alive = useAlive();
  const [step, setStep] = useState<Step>(draft ? 'form' : 'help');
  const [article, setArticle] = useState<{ id: string; from: Step } | null>(null);
  const [subject, setSubject] = useState(draft?.subject ?? '');
  const [body, setBody] = useState(draft?.body ?? '');
  const [kind, setKind] = useState(draft?.kind ?? 'other');
  const [brandKey, setBrandKey] = useState(selectedBrand ? `${selectedBrand.tenant_id}|${selectedBrand.id}` : '');
  const [files, setFiles] = useState<StagedFile[]>([]);
  const [aiOk, setAiOk] = useState(false);
  const [urgent, setUrgent] = useState(false);
  const [responder, setResponder] = useState<Pick<SupportAiState, 'on' | 'reason'> | null>(null);
  const [similar, setSimilar] = useState<HelpHit[]>([]);
  const [problem, setProblem] = useState('');
  const [busy, setBusy] = useState(false);
  const [talk, setTalk] = useState<Talk | null>(null);
  const [turn, setTurn] = useState('');
  const [ended, setEnded] = useState('');

  useEffect(() => {
    if (step !== 'form' || responder) return;
    callCommand('support_ai_state').then(
      (s) => alive.current && setResponder(s),
      () => alive.current && setResponder({ on: false, reason: '' }),
    );
  }, [alive, step, responder]);
  useEffect(() => {
    if (step !== 'form') return;
    const q = cleanSearch(`${subject} ${body}`);
    if (q.length < 14) return setSimilar([]);
    const timer = setTimeout(() => {
      callCommand('support_help_search', { query: q }).then(
        (r) => alive.current && setSimilar(r.confident ? r.hits.slice(0, 3) : []),
        () => {},
      );
    }, 700);
    return () => clearTimeout(timer);
  }, [alive, step, subject, body]);

  const write = (text: string) => {
    if (!subject.trim() && !body.trim()) setSubject(text.slice(0, 150));
    setStep('form');
  };
  const [tenantId = '', brandId = ''] = brandKey.split('|');
  const brandPair: [string, string] | null = brandKey ? [tenantId, brandId] : null;
  const submit = async (direct: boolean) => {
    const p = requestProblem(subject, body);
    setProblem(p ?? '');
    if (p) return;
    setBusy(true);
    try {
      if (direct) {
        const ticket = await callCommand('ticket_open', {
          subject: subject.trim(),
          body: body.trim(),
          category: kindCategory(kind),
          urgent,
          brand: brandPair,
          kind,
          fileIds: files.map((f) => f.id),
          aiOk,
        });
        if (alive.current) onSent(ticket);
      } else {
        const started = await callCommand('support_talk_start', {
          subject: subject.trim(),
          body: body.trim(),
          consent: aiOk,
          fileIds: files.map((f) => f.id),
          brand: brandPair,
        });
        if (!alive.current) return;
        setTalk(started);
        setStep('talk');
      }
    } catch (e) {
      if (alive.current) setProblem(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  if (article)
    return (
      <HelpArticle
        id={article.id}
        back={{ help: 'بازگشت به راهنما', form: 'بازگشت به نوشتن', talk: 'بازگشت به گفت‌وگو' }[article.from as 'help'] ?? 'بازگشت'}
        onBack={() => setArticle(null)}
        onMore={() => {
          setArticle(null);
          setStep(article.from === 'help' ? 'form' : article.from);
        }}
        onDone={onEnd}
      />
    );
  if (ended) return <p role="status">{ended}</p>;

  return (
    <div>
      <div hidden={step !== 'help'}>
        <HelpFinder onWrite={write} onArticle={(id) => setArticle({ id, from: 'help' })} />
      </div>
      {step === 'form' && (
        <form
          aria-label="مشکل یا پرسشتان را بنویسید"
          onSubmit={(e) => {
            e.preventDefault();
            void submit(!responder?.on);
          }}
        >
          <h2 className={page.sectionTitle}>مشکل یا پرسشتان را بنویسید</h2>
          {draft && (
            <p className={page.hint}>
              این متن را دستیار از گفته‌های شما نوشته است و هنوز فرستاده نشده. بخوانید، هر جایش را که لازم است درست کنید و خودتان
              بفرستید.
            </p>
          )}
          <p className={page.hint}>رمز، کلید و شمارهٔ کارت را ننویسید و از آن‌ها عکس نگیرید؛ متن و فایل را کارکنان پشتیبانی می‌خوانند.</p>
          <label className={page.field}>
            موضوع
            <input maxLength={150} value={subject} onChange={(e) => setSubject(e.target.value)} />
          </label>
          <label className={page.field}>
            دربارهٔ چیست؟
            <select value={kind} onChange={(e) => setKind(e.target.value)}>
              {requestKinds.map(([k, label]) => (
                <option key={k} value={k}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            برند مربوط (اختیاری)
            <select value={brandKey} onChange={(e) => setBrandKey(e.target.value)}>
              <option value="">هیچ‌کدام</option>
              {brands.map((b) => (
                <option key={`${b.tenant_id}|${b.id}`} value={`${b.tenant_id}|${b.id}`}>
                  {b.name}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            متن پیام
            <textarea maxLength={5000} value={body} onChange={(e) => setBody(e.target.value)} />
          </label>
          <p className={page.hint}>
            {formatCount(body.length)} / {formatCount(5000)}
          </p>
          <AttachmentPicker files={files} onChange={setFiles} disabled={busy} />
          <label>
            <input type="checkbox" checked={aiOk} onChange={(e) => setAiOk(e.target.checked)} /> پاسخگوی خودکار هم متن و فایل‌ها را
            بخواند (پشتیبانی انسانی در هر حال می‌خواند)
          </label>
          <label>
            <input type="checkbox" checked={urgent} onChange={(e) => setUrgent(e.target.checked)} /> فوری است (کار برند متوقف شده)
          </label>
          {responder && !responder.on && <p className={page.hint}>{responderOffText(responder.reason)}</p>}
          {similar.length > 0 && (
            <div>
              <p>شاید این پاسخ‌ها کمک کند</p>
              <ul>
                {similar.map((h) => (
                  <li key={h.id}>
                    <button type="button" onClick={() => setArticle({ id: h.id, from: 'form' })}>
                      {h.title}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {problem && (
            <p role="alert" className={page.error}>
              {problem}
            </p>
          )}
          <div className={page.controls}>
            {responder?.on ? (
              <>
                <Button type="submit" disabled={busy}>
                  {busy ? 'در حال بررسی…' : 'بررسی با پاسخگوی خودکار'}
                </Button>
                <Button variant="secondary" disabled={busy} onClick={() => submit(true)}>
                  فرستادن مستقیم برای پشتیبانی
                </Button>
              </>
            ) : (
              <Button type="submit" disabled={busy || responder === null}>
                {busy ? 'در حال فرستادن…' : 'فرستادن تیکت'}
              </Button>
            )}
            <Button variant="secondary" onClick={() => setStep('help')}>
              بازگشت به راهنما
            </Button>
            <Button variant="secondary" onClick={onEnd}>
              انصراف
            </Button>
          </div>
        </form>
      )}
      {step === 'talk' && talk && (
        <section aria-label="پاسخگوی خودکار">
          <h2 className={page.sectionTitle}>پاسخگوی خودکار</h2>
          <p className={page.hint}>
            این پاسخ را برنامه از روی راهنما‌ها نوشته و ممکن است درست نباشد. اگر قانع نشدید، مشکل را برای پشتیبانی بفرستید؛ چیزی تا آن
            موقع به پشتیبانی نمی‌رسد.
          </p>
          <ol className="fa-steps">
            {talk.messages.map((m) => (
              <li key={m.id}>
                <strong>{m.side === 'ai' ? 'پاسخگوی خودکار' : 'شما'}:</strong> {m.body}
                {(m.cited ?? []).map((c) => (
                  <Button key={c.id} variant="secondary" onClick={() => setArticle({ id: c.id, from: 'talk' })}>
                    منبع: {c.title}
                  </Button>
                ))}
              </li>
            ))}
          </ol>
          {talk.messages.at(-1)?.side === 'ai' && talk.messages.at(-1)?.needs_human && (
            <p>پاسخگوی خودکار پیشنهاد می‌کند این مورد را پشتیبانی انسانی ببیند.</p>
          )}
          <p>
            نوبت {formatCount(talk.turns)} از {formatCount(talk.max_turns)}
          </p>
          {talk.status === 'open' && talk.can_continue && (
            <form
              onSubmit={async (e) => {
                e.preventDefault();
                if (turn.trim().length < 2) return setProblem('پیام را بنویسید.');
                setBusy(true);
                setProblem('');
                try {
                  const next = await callCommand('support_talk_turn', { id: talk.id, body: turn });
                  if (!alive.current) return;
                  setTalk(next);
                  setTurn('');
                } catch (err) {
                  if (alive.current) setProblem(errorText(err));
                } finally {
                  if (alive.current) setBusy(false);
                }
              }}
            >
              <label className={page.field}>
                ادامه یا توضیح بیشتر
                <textarea maxLength={4000} value={turn} onChange={(e) => setTurn(e.target.value)} />
              </label>
              <Button type="submit" disabled={busy}>
                {busy ? 'در حال بررسی…' : 'فرستادن به پاسخگو'}
              </Button>
            </form>
          )}
          {talk.status === 'open' && !talk.can_continue && <p>این گفت‌وگو به سقف نوبت رسیده است؛ مشکل را برای پشتیبانی بفرستید.</p>}
          {talk.status !== 'open' && <p>این گفت‌وگو بسته شده است.</p>}
          {problem && (
            <p role="alert" className={page.error}>
              {problem}
            </p>
          )}
          <div className={page.controls}>
            {talk.status === 'open' && (
              <>
                <Button
                  onClick={async () => {
                    try {
                      await callCommand('support_talk_solved', { id: talk.id });
                      if (alive.current) setEnded('خوشحالیم که مشکل حل شد. اگر دوباره لازم شد، پشتیبانی همین‌جاست.');
                    } catch (e) {
                      if (alive.current) setProblem(errorText(e));
                    }
                  }}
                >
                  مشکلم حل شد
                </Button>
                <Button variant="secondary" onClick={() => setStep('preview')}>
                  فرستادن به پشتیبانی
                </Button>
              </>
            )}
            <Button variant="secondary" onClick={onEnd}>
              بستن
            </Button>
          </div>
        </section>
      )}
      {step === 'preview' && talk && (
        <EscalationPreview talkId={talk.id} subject={subject.trim()} kind={kind} onBack={() => setStep('talk')} onSent={onSent} />
      )}
    </div>
  );
}

function EscalationPreview({
  talkId,
  subject: startSubject,
  kind: startKind,
  onBack,
  onSent,
}: {
  talkId: string;
  subject: string;
  kind: string;
  onBack: () => void;
  onSent: (ticket: { id: string; reference: string }) => void;
}) {
  const alive = useAlive();
  const [subject, setSubject] = useState(startSubject);
  const [kind, setKind] = useState(startKind);
  const [transcript, setTranscript] = useState(true);
  const [plan, setPlan] = useState<EscalationPlan | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const subjectNow = useRef(subject);
  subjectNow.current = subject;
  useEffect(() => {
    callCommand('support_talk_plan', {
      id: talkId,
      subject: subjectNow.current.trim() || null,
      kind,
      transcript,
    }).then(
      (p) => {
        if (!alive.current) return;
        setPlan(p);
        if (!subjectNow.current.trim()) setSubject(p.subject);
      },
      (e) => alive.current && setError(errorText(e)),
    );
  }, [alive, talkId, kind, transcript]);
  return (
    <section aria-label="این دقیقاً چیزی است که به پشتیبانی می‌رسد">
      <h2 className={page.sectionTitle}>این دقیقاً چیزی است که به پشتیبانی می‌رسد</h2>
      {!plan && !error && <p>در حال آماده‌کردن پیش‌نمایش…</p>}
      <label className={page.field}>
        موضوع
        <input maxLength={150} value={subject} onChange={(e) => setSubject(e.target.value)} />
      </label>
      <label className={page.field}>
        دربارهٔ چیست؟
        <select value={kind} onChange={(e) => setKind(e.target.value)}>
          {requestKinds.map(([k, label]) => (
            <option key={k} value={k}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label>
        <input type="checkbox" checked={transcript} onChange={(e) => setTranscript(e.target.checked)} /> گفت‌وگو با پاسخگوی خودکار هم
        فرستاده شود
      </label>
      {plan && (
        <>
          <div role="region" aria-label="متنی که فرستاده می‌شود" tabIndex={0} style={{ whiteSpace: 'pre-wrap', maxHeight: 240, overflow: 'auto' }}>
            {plan.body}
          </div>
          {plan.truncated && <p>متن از حد مجاز بلند‌تر بود و کوتاه شد؛ برای کوتاه ماندن آن گزینهٔ بالا را بردارید.</p>}
          {plan.files.length > 0 && (
            <div>
              <p>فایل‌هایی که می‌روند</p>
              <ul>
                {plan.files.map((f) => (
                  <li key={f.id}>{f.name}</li>
                ))}
              </ul>
            </div>
          )}
          <p>{plan.ai_consent ? 'پاسخگوی خودکار اجازه دارد متن و فایل‌ها را بخواند.' : 'پاسخگوی خودکار متن و فایل‌ها را نمی‌خواند.'}</p>
        </>
      )}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      <Button
        disabled={busy || !subject.trim()}
        onClick={async () => {
          setBusy(true);
          setError('');
          try {
            const ticket = await callCommand('support_talk_send', {
              id: talkId,
              subject: subject.trim() || null,
              kind,
              transcript,
            });
            if (alive.current) onSent(ticket);
          } catch (e) {
            if (alive.current) setError(errorText(e));
          } finally {
            if (alive.current) setBusy(false);
          }
        }}
      >
        فرستادن به پشتیبانی
      </Button>
      <Button variant="secondary" onClick={onBack}>
        بازگشت به گفت‌وگو
      </Button>
    </section>
  );
}

// ---- one ticket --------------------------------------------------------------------------------

function TicketPanel({ id, onBack, onChanged }: { id: string; onBack: () => void; onChanged: (said: string) => void }) {
  const alive = useAlive();
  const [view, setView] = useState<TicketView | null>(null);
  const [error, setError] = useState('');
  const [reply, setReply] = useState('');
  const [files, setFiles] = useState<StagedFile[]>([]);
  const [stars, setStars] = useState(0);
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const read = useCallback(() => {
    callCommand('ticket_view', { id }).then(
      (v) => alive.current && setView(v),
      (e) => alive.current && setError(errorText(e)),
    );
  }, [alive, id]);
  useEffect(() => {
    setReply('');
    setFiles([]);
    setStars(0);
    setNote('');
    read();
  }, [read]);
  const act = async (call: () => Promise<unknown>, said: string) => {
    setBusy(true);
    setError('');
    try {
      await call();
      if (!alive.current) return;
      onChanged(said);
      read();
      setReply('');
      setFiles([]);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };
  if (!view)
    return (
      <div>
        <Button variant="secondary" onClick={onBack}>
          ← برگشت به تیکت‌ها
        </Button>
        {error ? <p role="alert">{error}</p> : <p>در حال خواندن…</p>}
      </div>
    );
  const t = view.ticket;
  const finished = t.status === 'resolved' || t.status === 'closed';
  return (
    <section aria-label={t.subject}>
      <Button variant="secondary" onClick={onBack}>
        ← برگشت به تیکت‌ها
      </Button>
      <h2 className={page.sectionTitle}>{t.subject}</h2>
      <p>
        {t.reference} · {kindLabel(t.kind)} · {ticketStatusLabels[t.status] ?? ticketStatusLabels.waiting_support}
        {t.urgent ? ' · فوری' : ''}
      </p>
      <ol aria-label="پیام‌ها">
        {view.messages.map((m) => (
          <li key={m.id}>
            <strong>{m.mine ? 'شما' : m.side === 'support' ? 'پشتیبانی' : 'مشتری'}</strong> · {formatDateTime(m.created)}
            <p style={{ whiteSpace: 'pre-wrap' }}>{m.body}</p>
            {(m.files ?? []).length > 0 && (
              <>
                <ul>
                  {(m.files ?? []).map((f) => (
                    <li key={f.id}>
                      {f.name} · {sizeText(f.size)}
                    </li>
                  ))}
                </ul>
                <p className={page.hint}>برای دیدن فایل‌ها پنل وب را باز کنید.</p>
              </>
            )}
          </li>
        ))}
      </ol>
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {t.status !== 'closed' ? (
        <form
          aria-label="پاسخ شما"
          onSubmit={(e) => {
            e.preventDefault();
            if (reply.trim().length < 3) return setError('متن را دست‌کم چند حرف بنویسید.');
            void act(() => callCommand('ticket_reply', { id, body: reply, fileIds: files.map((f) => f.id) }), 'پاسخ شما فرستاده شد.');
          }}
        >
          <label className={page.field}>
            پاسخ شما
            <textarea maxLength={5000} value={reply} onChange={(e) => setReply(e.target.value)} />
          </label>
          <AttachmentPicker files={files} onChange={setFiles} disabled={busy} />
          <Button type="submit" disabled={busy}>
            فرستادن پاسخ
          </Button>
          <Button variant="danger" disabled={busy} onClick={() => act(() => callCommand('ticket_close', { id }), 'تیکت بسته شد.')}>
            بستن تیکت
          </Button>
        </form>
      ) : (
        <p>این تیکت بسته است؛ اگر مشکل ادامه دارد تیکت تازه‌ای بفرستید.</p>
      )}
      {finished &&
        (typeof t.rating === 'number' && t.rating > 0 ? (
          <p>امتیاز شما به این پشتیبانی: {formatCount(t.rating)} از ۵</p>
        ) : (
          <div>
            <p>این پشتیبانی چطور بود؟</p>
            <div role="radiogroup" aria-label="امتیاز از ۱ تا ۵">
              {[1, 2, 3, 4, 5].map((n) => (
                <label key={n}>
                  <input type="radio" name={`stars-${id}`} checked={stars === n} onChange={() => setStars(n)} /> {formatCount(n)}
                </label>
              ))}
            </div>
            <label className={page.field}>
              اگر خواستید توضیح بدهید (اختیاری)
              <input maxLength={300} value={note} onChange={(e) => setNote(e.target.value)} />
            </label>
            <Button disabled={busy || stars === 0} onClick={() => act(() => callCommand('ticket_rate', { id, stars, note }), 'ممنون؛ امتیاز شما ثبت شد.')}>
              ثبت امتیاز
            </Button>
          </div>
        ))}
    </section>
  );
}
