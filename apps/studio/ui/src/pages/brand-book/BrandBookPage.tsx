// The brand book: one working copy of the selected brand's book, edited by the form tabs, saved
// as a new revision against the revision it started from; with the cloud's writing policy, the
// gaps that matter most, rule proposals, what the studio learned and the stored versions.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { serverAddress } from '../../core/config';
import { codeError, errorText, normalizeError } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useNativeEvent } from '../../core/useNativeEvent';
import { useCloudState } from '../../frame/cloudState';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { useFocusAfterRefusal } from '../../widgets/fieldFocus';
import { LimitedInput } from '../../widgets/LimitedText';
import { formatCount } from '../../widgets/format';
import { RetryButton } from '../../widgets/RetryButton';
import {
  bookProblems,
  bookText,
  copyBook,
  editBook,
  formatBookTime,
  gapOf,
  IMPORT_ORIGINS,
  MEMORY_KINDS,
  newEntryId,
  RULE_SCOPES,
  RULES_MAX,
  TABS,
  type BookView,
  type BrandBook,
  type TabId,
} from './book';
import { CampaignsTab, CommerceTab, PlanTab, VisualTab, VoiceTab, type CatalogOccasion } from './formTabs';
import type { BookRevision as Version, BrandBookImport as ImportPreview, BrandMemoryEntry as MemoryItem, BrandMemoryList as Memory, RuleProposal } from '../../core/commands.gen';
import styles from './BrandBookPage.module.css';

const RULE_MAX = 400;

const scopeLabel = (scope: string) => RULE_SCOPES.find((s) => s.value === scope)?.label ?? scope;
const kindLabel = (kind: string) => MEMORY_KINDS.find((k) => k.value === kind)?.label ?? kind;
const shownValue = (v: unknown) => (typeof v === 'string' ? v : JSON.stringify(v));

export function bookSummary(view: BookView | null, proposals: number): string {
  const gaps = !view
    ? 'در حال خواندن'
    : (view.gaps ?? []).length === 0
      ? 'جای خالی مهمی نیست'
      : `جای خالی: ${(view.gaps ?? []).map((g) => gapOf(g).label).join('، ')}`;
  return `دفتر برند: ${gaps}؛ ${formatCount(proposals)} قاعدهٔ پیشنهادی در انتظار. ویرایش با مالک و ویرایشگر برند است.`;
}

export function syncLine(view: BookView): string {
  const at = view.sync?.at;
  const known = typeof at === 'number' && at > 0;
  // A run that failed is the last attempt, not the last sync; its error is shown below the line.
  let line = !known
    ? 'هنوز همگام نشده است.'
    : view.sync?.error
      ? `آخرین تلاش برای همگام‌سازی با پلمورا (${formatBookTime(at)}) به نتیجه نرسید.`
      : `آخرین همگام‌سازی با پلمورا: ${formatBookTime(at)}.`;
  if (view.sync?.unavailable) line += ' پلمورا هنوز دفتر برند را نمی‌پذیرد؛ دفتر فعلاً روی همین رایانه می‌ماند و چیزی لازم نیست انجام دهید.';
  else if (view.dirty) line += ' تغییر ذخیره‌شدهٔ این رایانه هنوز فرستاده نشده است.';
  return line;
}

export function BrandBookPage() {
  const { selectedBrand, settings } = useApp();
  const alive = useAlive();
  const scope = `${serverAddress(settings)}|${selectedBrand?.tenant_id ?? ''}|${selectedBrand?.id ?? ''}`;
  const scopeRef = useRef(scope);
  scopeRef.current = scope;

  const [view, setView] = useState<BookView | null>(null);
  const [working, setWorking] = useState<BrandBook | null>(null);
  const lastLoaded = useRef<BookView | null>(null);
  const [tab, setTab] = useState<TabId>('voice');
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [proposals, setProposals] = useState<RuleProposal[]>([]);
  const [proposalTexts, setProposalTexts] = useState<Record<string, string>>({});
  const [memory, setMemory] = useState<Memory | null>(null);
  const [memoryKind, setMemoryKind] = useState('');
  const [showHidden, setShowHidden] = useState(false);
  const [versions, setVersions] = useState<Version[]>([]);
  const [catalog, setCatalog] = useState<CatalogOccasion[]>([]);
  const loadSeq = useRef(0);
  // After a save refused for a value out of bounds, the fields the book cannot be saved with are
  // marked (until the next save), and the keyboard goes to the first of them.
  const [marking, setMarking] = useState(false);
  const [refusals, setRefusals] = useState(0);
  const panel = useRef<HTMLDivElement>(null);

  /** An answer applies while the page lives under the scope it started in. */
  const under = useCallback(
    (started: string) => () => alive.current && scopeRef.current === started,
    [alive],
  );

  const applyView = (v: BookView) => {
    lastLoaded.current = v;
    setView(v);
    setWorking(copyBook(v.book));
  };

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    const current = under(scopeRef.current);
    const fresh = () => current() && seq === loadSeq.current;
    try {
      const v = await callCommand('brand_book_get');
      if (!fresh()) return;
      const prev = lastLoaded.current;
      // Unsaved edits survive a reload: the working copy stays while it differs from the last loaded book.
      setWorking((w) => (w && prev && bookText(w) !== bookText(prev.book) ? w : copyBook(v.book)));
      lastLoaded.current = v;
      setView(v);
      const list = await callCommand('brand_rule_proposals');
      if (!fresh()) return;
      setProposals(Array.isArray(list) ? list : []);
      setError('');
    } catch (e) {
      if (fresh()) setError(errorText(e));
    }
  }, [under]);

  useEffect(() => {
    setView(null);
    setWorking(null);
    lastLoaded.current = null;
    setPreview(null);
    setMemory(null);
    setVersions([]);
    void load();
  }, [scope, load]);
  useNativeEvent('brand-book-changed', () => void load());

  // Once the cloud is back, a sync that failed while it was away is run again at once (its end
  // says "brand-book-changed"), so the alert of the outage does not outlive it. Once per return.
  const cloud = useCloudState();
  const retriedSync = useRef(false);
  const failedSync = !!view?.sync?.error;
  useEffect(() => {
    if (cloud !== 'online') {
      retriedSync.current = false;
      return;
    }
    if (!failedSync || retriedSync.current) return;
    retriedSync.current = true;
    callCommand('brand_book_sync_now').then(
      () => void load(),
      () => {},
    );
  }, [cloud, failedSync, load]);

  const run = async (action: () => Promise<void>) => {
    const current = under(scopeRef.current);
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      await action();
    } catch (e) {
      if (current()) setError(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  // ---- memory, versions, occasion catalogue --------------------------------------------------

  const [memoryReload, setMemoryReload] = useState(0);
  useNativeEvent('brand-memory-changed', () => setMemoryReload((n) => n + 1));
  useEffect(() => {
    if (tab !== 'learned') return;
    const current = under(scope);
    callCommand('brand_memory_list', { kind: memoryKind === '' ? null : memoryKind, hidden: showHidden }).then(
      (m) => current() && setMemory({ items: Array.isArray(m?.items) ? m.items : [], counts: m?.counts ?? {} }),
      (e) => current() && setError(errorText(e)),
    );
  }, [tab, scope, memoryKind, showHidden, memoryReload, under]);

  const revision = view?.revision;
  useEffect(() => {
    if (tab !== 'versions') return;
    const current = under(scope);
    callCommand('brand_book_versions').then(
      (list) => current() && setVersions(Array.isArray(list) ? list : []),
      () => current() && setVersions([]),
    );
  }, [tab, scope, revision, under]);

  const region = working?.audience?.region ?? '';
  const enabledIds = JSON.stringify(working?.occasions?.enabled ?? []);
  const disabledIds = JSON.stringify(working?.occasions?.disabled ?? []);
  const catalogAsks = useRef(0);
  useEffect(() => {
    if (tab !== 'plan' || !working) return;
    const current = under(scope);
    // Answers may come back out of order: only the latest question's answer is shown.
    const asked = ++catalogAsks.current;
    const latest = () => current() && asked === catalogAsks.current;
    callCommand('occasion_catalog', {
      region,
      enabled: JSON.parse(enabledIds) as string[],
      disabled: JSON.parse(disabledIds) as string[],
    }).then(
      (list) => latest() && setCatalog(Array.isArray(list) ? list : []),
      () => latest() && setCatalog([]),
    );
    // The catalogue follows the region and the two lists, not every edit of the book.
  }, [tab, !working, region, enabledIds, disabledIds, scope, under]);

  // ---- the working copy ---------------------------------------------------------------------

  const viewText = useMemo(() => (view ? bookText(view.book) : ''), [view]);
  const workingText = useMemo(() => (working ? bookText(working) : ''), [working]);
  const dirty = !!view && !!working && workingText !== viewText;
  const edit = useCallback((change: (book: BrandBook) => void) => setWorking((w) => editBook(w, change)), []);
  const canEdit = !!view?.can_edit;
  const locked = !canEdit || busy;
  const problems = useMemo(() => (working && marking ? bookProblems(working) : []), [working, marking]);
  const invalid = useMemo(() => new Set(problems.map((p) => p.id)), [problems]);
  useFocusAfterRefusal(panel, refusals, !busy);

  usePageSummary('brand_book', 'دفتر برند', bookSummary(view, proposals.length));

  if (!view || !working) {
    return (
      <div className={`${page.page} ${page.controls}`}>
        <h1 className={page.title}>دفتر برند</h1>
        {error ? (
          <div className={page.row}>
            <p role="alert" className={page.error}>
              {error}
            </p>
            <RetryButton onRetry={() => void load()} />
          </div>
        ) : (
          <p role="status">در حال خواندن دفتر برند…</p>
        )}
      </div>
    );
  }

  const gaps = view.gaps ?? [];
  const save = () =>
    run(async () => {
      const started = under(scope);
      let v: BookView;
      try {
        v = await callCommand('brand_book_save', { expectedRevision: view.revision, book: working });
      } catch (e) {
        if (started() && normalizeError(e).code === 'brand_book.invalid') {
          const first = bookProblems(working)[0];
          if (first) setTab(first.tab);
          setMarking(true);
          setRefusals((n) => n + 1);
        }
        throw e;
      }
      if (!started()) return;
      setMarking(false);
      applyView(v);
      setSuccess('دفتر برند ذخیره شد؛ از همین حالا نوشتن و تصویر‌سازی از آن پیروی می‌کند.');
    });
  const decide = (p: RuleProposal, accept: boolean) =>
    run(async () => {
      const started = under(scope);
      const text = (proposalTexts[p.id] ?? p.text).trim();
      const v = await callCommand('brand_rule_decide', { id: p.id, accept, text: text === '' ? null : text });
      if (!started()) return;
      applyView(v);
      const list = await callCommand('brand_rule_proposals');
      if (started()) setProposals(Array.isArray(list) ? list : []);
    });
  const restore = (revision: number) =>
    run(async () => {
      const started = under(scope);
      const v = await callCommand('brand_book_restore', { revision });
      if (started()) applyView(v);
    });
  const readImport = () =>
    run(async () => {
      const started = under(scope);
      const p = await callCommand('brand_book_import');
      if (started()) setPreview(p);
    });
  const hide = (item: MemoryItem) =>
    run(async () => {
      await callCommand('brand_memory_hide', { id: item.id, hidden: !item.hidden });
      setMemoryReload((n) => n + 1);
    });

  const tabLabel = (id: TabId, label: string) => (id === 'rules' && proposals.length > 0 ? `${label} (${formatCount(proposals.length)} پیشنهاد)` : label);

  return (
    <div className={`${page.page} ${page.controls}`}>
      <h1 className={page.title}>دفتر برند</h1>
      <p className={page.hint}>
        هر چه این‌جا بنویسید یک بار برای همیشه است: لحن، سبک تصویر، نمایش قیمت، ساعت انتشار و کمپین‌ها. کپشن، متن قالب‌ها، مقاله، پس‌زمینه و دستیار همه از همین‌جا می‌خوانند. دفتر با پلمورا همگام است و رایانه‌های دیگر برند هم همان را می‌بینند.
      </p>
      {!canEdit && <p className={styles.notice}>شما فقط می‌توانید دفتر برند را ببینید؛ ویرایش با مالک و ویرایشگر برند است.</p>}
      {gaps.length > 0 && (
        <p className={styles.gaps}>
          {formatCount(gaps.length)} جای خالی که روی نوشتن و تصویر بیشترین اثر را دارد:{' '}
          {gaps.map((g, i) => (
            <span key={g}>
              {i > 0 && '، '}
              <button type="button" className={styles.link} onClick={() => setTab(gapOf(g).tab)}>
                {gapOf(g).label}
              </button>
            </span>
          ))}
          .
        </p>
      )}
      <p aria-live="polite" className={page.hint}>
        {syncLine(view)}
      </p>
      {view.sync?.error && (
        <p role="alert" className={page.error}>
          {errorText(codeError(view.sync.error))}
        </p>
      )}
      <section className={page.box} aria-labelledby="book-policy">
        <h2 id="book-policy" className={page.sectionTitle}>
          لحن و واژه‌های ممنوع (از پلمورا)
        </h2>
        <p className={page.hint}>این بخش در پلمورا، قسمت سیاست نوشتن برند، عوض می‌شود و همیشه بر دفتر مقدم است؛ این‌جا فقط خوانده می‌شود.</p>
        <dl className={styles.facts}>
          <dt>لحن</dt>
          <dd>{view.policy?.tone || '—'}</dd>
          <dt>دستور نوشتن</dt>
          <dd>{view.policy?.instructions || '—'}</dd>
          <dt>واژه‌های ممنوع</dt>
          <dd>{(view.policy?.blocked_terms ?? []).join('، ') || '—'}</dd>
        </dl>
      </section>
      {canEdit && (
        <section className={page.box} aria-labelledby="book-import">
          <h2 id="book-import" className={page.sectionTitle}>
            پر کردن از آنچه پلمورا و استودیو می‌دانند
          </h2>
          <p className={page.hint}>
            شخصیت برند از پروفایل پلمورا، رنگ‌ها از کیت برند و خط‌های تماس از هویت برند خوانده می‌شود؛ فقط جای‌های خالی پر می‌شود و آنچه خودتان نوشته‌اید عوض نمی‌شود.
          </p>
          <div className={page.row}>
            <Button variant="secondary" disabled={busy} onClick={() => void readImport()}>
              خواندن و پیش‌نمایش
            </Button>
          </div>
          {preview && (
            <div className={styles.preview}>
              {!preview.profile_read && <p className={page.hint}>پروفایل پلمورا خوانده نشد (بدون اتصال)؛ فقط داده‌های خود استودیو آمد.</p>}
              {preview.changes.length === 0 ? (
                <p>چیز تازه‌ای برای افزودن نبود.</p>
              ) : (
                <>
                  <ul>
                    {preview.changes.map((c, i) => (
                      <li key={i}>
                        <strong>{c.field}</strong>: {shownValue(c.value)} ({IMPORT_ORIGINS[c.origin] ?? c.origin})
                      </li>
                    ))}
                  </ul>
                  <Button
                    variant="secondary"
                    onClick={() => {
                      setWorking(copyBook(preview.book));
                      setPreview(null);
                      setSuccess('مقدار‌های خوانده‌شده در فرم آمد؛ «ذخیره» را بزنید.');
                    }}
                  >
                    آوردن در فرم
                  </Button>
                </>
              )}
            </div>
          )}
        </section>
      )}
      <div role="tablist" aria-label="بخش‌های دفتر برند" className={styles.tabs}>
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`tab-${t.id}`}
            aria-controls={`panel-${t.id}`}
            aria-selected={tab === t.id}
            tabIndex={tab === t.id ? 0 : -1}
            onClick={() => setTab(t.id)}
          >
            {tabLabel(t.id, t.label)}
          </button>
        ))}
      </div>
      <div ref={panel} role="tabpanel" id={`panel-${tab}`} aria-labelledby={`tab-${tab}`} className={styles.panel}>
        {tab === 'voice' && <VoiceTab book={working} edit={edit} disabled={locked} invalid={invalid} />}
        {tab === 'visual' && <VisualTab book={working} edit={edit} disabled={locked} invalid={invalid} />}
        {tab === 'commerce' && (
          <CommerceTab book={working} edit={edit} disabled={locked} invalid={invalid} dirty={dirty} onFilled={() => void load()} />
        )}
        {tab === 'plan' && <PlanTab book={working} edit={edit} disabled={locked} invalid={invalid} catalog={catalog} />}
        {tab === 'campaigns' && <CampaignsTab book={working} edit={edit} disabled={locked} invalid={invalid} />}
        {tab === 'rules' && (
          <RulesTab
            book={working}
            edit={edit}
            locked={locked}
            invalid={invalid}
            proposals={proposals}
            texts={proposalTexts}
            onText={(id, text) => setProposalTexts((old) => ({ ...old, [id]: text }))}
            onDecide={(p, accept) => void decide(p, accept)}
          />
        )}
        {tab === 'learned' && (
          <LearnedTab
            memory={memory}
            kind={memoryKind}
            onKind={setMemoryKind}
            showHidden={showHidden}
            onShowHidden={setShowHidden}
            waiting={proposals.length}
            onRules={() => setTab('rules')}
            busy={busy}
            onHide={(item) => void hide(item)}
          />
        )}
        {tab === 'versions' && <VersionsTab versions={versions} current={view.revision} locked={locked} onRestore={(r) => void restore(r)} />}
      </div>
      <div aria-live="polite" className={styles.actions}>
        {error && (
          <p role="alert" className={page.error}>
            {error}
          </p>
        )}
        {success && <p className={styles.success}>{success}</p>}
        {canEdit && (
          <div className={page.row}>
            <Button disabled={!dirty || busy} onClick={() => void save()}>
              ذخیره
            </Button>
            <Button
              variant="secondary"
              disabled={!dirty || busy}
              onClick={() => {
                setWorking(copyBook(view.book));
                setSuccess('');
              }}
            >
              برگرداندن تغییر‌ها
            </Button>
            {dirty && <span className={page.hint}>تغییر ذخیره‌نشده دارید.</span>}
          </div>
        )}
      </div>
    </div>
  );
}

function RulesTab({
  book,
  edit,
  locked,
  invalid,
  proposals,
  texts,
  onText,
  onDecide,
}: {
  book: BrandBook;
  invalid: ReadonlySet<string>;
  edit: (change: (b: BrandBook) => void) => void;
  locked: boolean;
  proposals: RuleProposal[];
  texts: Record<string, string>;
  onText: (id: string, text: string) => void;
  onDecide: (p: RuleProposal, accept: boolean) => void;
}) {
  return (
    <>
      {proposals.length > 0 && (
        <section className={page.box} aria-labelledby="rule-proposals">
          <h2 id="rule-proposals" className={page.sectionTitle}>
            قاعده‌های پیشنهادی در انتظار تصمیم شما
          </h2>
          <p className={page.hint}>تا نپذیرید هیچ‌کدام اعمال نمی‌شود. می‌توانید متن را پیش از پذیرفتن اصلاح کنید.</p>
          {proposals.map((p) => (
            <div key={p.id} className={styles.proposal}>
              <span className={page.badge}>{scopeLabel(p.scope)}</span>
              <span className={page.hint}>{p.from === 'agent' ? 'پیشنهاد یک عامل' : 'آموخته از ویرایش‌های شما'}</span>
              <input
                dir="auto"
                aria-label="متن قاعده"
                value={texts[p.id] ?? p.text}
                disabled={locked}
                onChange={(e) => onText(p.id, e.target.value)}
              />
              <Button disabled={locked} onClick={() => onDecide(p, true)}>
                پذیرفتن
              </Button>
              <Button variant="secondary" disabled={locked} onClick={() => onDecide(p, false)}>
                کنار گذاشتن
              </Button>
            </div>
          ))}
        </section>
      )}
      <fieldset className={styles.fieldset} disabled={locked}>
        <legend>قاعده‌های آزاد برند</legend>
        <p className={page.hint}>هر قاعده برای یک بخش است («کپشن»، «تصویر»، …) یا برای همه؛ قاعدهٔ خاموش اعمال نمی‌شود.</p>
        {book.rules.map((r, i) => (
          <div key={r.id || i} className={styles.entry}>
            <select aria-label={`بخش قاعدهٔ ${formatCount(i + 1)}`} value={r.scope} onChange={(e) => edit((b) => void (b.rules[i]!.scope = e.target.value))}>
              {RULE_SCOPES.map((s) => (
                <option key={s.value} value={s.value}>
                  {s.label}
                </option>
              ))}
            </select>
            <LimitedInput
              dir="auto"
              limit={RULE_MAX}
              id={`rule-${i}`}
              aria-invalid={invalid.has(`rule-${i}`) || undefined}
              aria-label={`قاعدهٔ ${formatCount(i + 1)}`}
              value={r.text}
              onText={(t) => edit((b) => void (b.rules[i]!.text = t))}
            />
            <label className={styles.check}>
              <input type="checkbox" checked={r.enabled} onChange={(e) => edit((b) => void (b.rules[i]!.enabled = e.target.checked))} />
              فعال
            </label>
            {r.origin === 'learned' && <span className={page.hint}>پیشنهادِ پذیرفته‌شده</span>}
            <button type="button" className={styles.remove} onClick={() => edit((b) => void b.rules.splice(i, 1))}>
              حذف
            </button>
          </div>
        ))}
        {book.rules.length < RULES_MAX && (
          <button
            type="button"
            className={styles.add}
            onClick={() => edit((b) => void b.rules.push({ id: newEntryId('r'), scope: 'all', text: '', origin: 'user', enabled: true }))}
          >
            افزودن قاعده
          </button>
        )}
      </fieldset>
    </>
  );
}

function LearnedTab({
  memory,
  kind,
  onKind,
  showHidden,
  onShowHidden,
  waiting,
  onRules,
  busy,
  onHide,
}: {
  memory: Memory | null;
  kind: string;
  onKind: (kind: string) => void;
  showHidden: boolean;
  onShowHidden: (on: boolean) => void;
  waiting: number;
  onRules: () => void;
  busy: boolean;
  onHide: (item: MemoryItem) => void;
}) {
  return (
    <section className={page.box} aria-labelledby="learned-title">
      <h2 id="learned-title" className={page.sectionTitle}>
        آنچه استودیو از کار شما یاد گرفته
      </h2>
      <p className={page.hint}>
        کپشن‌هایی که پذیرفتید یا اصلاح کردید، پس‌زمینه‌هایی که پسندیدید و پاسخ‌هایتان به پرسش‌ها فقط روی همین رایانه می‌مانند و نویسنده‌ها از آن‌ها سبک می‌گیرند. هر مورد را می‌توانید کنار بگذارید. فقط قاعده‌هایی که می‌پذیرید به دفتر برند می‌روند.
      </p>
      {waiting > 0 && (
        <button type="button" className={styles.link} onClick={onRules}>
          {formatCount(waiting)} قاعدهٔ پیشنهادی در انتظار تصمیم شماست
        </button>
      )}
      <div className={page.row}>
        <label className={styles.field}>
          نوع حافظه
          <select value={kind} onChange={(e) => onKind(e.target.value)}>
            <option value="">همه</option>
            {MEMORY_KINDS.map((k) => {
              const n = memory?.counts[k.value] ?? 0;
              return (
                <option key={k.value} value={k.value}>
                  {n !== 0 ? `${k.label} (${formatCount(n)})` : k.label}
                </option>
              );
            })}
          </select>
        </label>
        <label className={styles.check}>
          <input type="checkbox" checked={showHidden} onChange={(e) => onShowHidden(e.target.checked)} />
          نمایش موارد کنار گذاشته‌شده
        </label>
      </div>
      {memory && memory.items.length === 0 && <p>هنوز چیزی یاد گرفته نشده. با ساختن و فرستادن کپشن به صف، این فهرست پر می‌شود.</p>}
      {memory && memory.items.length > 0 && (
        <ul aria-label="حافظهٔ برند" className={styles.memory}>
          {memory.items.map((item) => (
            <li key={item.id} className={item.hidden ? styles.hiddenItem : undefined}>
              <span className={page.badge}>{kindLabel(item.kind)}</span>
              {item.weight > 1 && <span className={page.hint}> {formatCount(item.weight)} بار</span>}
              <p dir="auto">{item.text}</p>
              {item.detail && <p className={page.hint}>{item.detail}</p>}
              <span className={page.hint}>{formatBookTime(item.created_at)}</span>
              <Button variant="secondary" disabled={busy} onClick={() => onHide(item)}>
                {item.hidden ? 'برگرداندن' : 'کنار گذاشتن'}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function VersionsTab({ versions, current, locked, onRestore }: { versions: Version[]; current: number; locked: boolean; onRestore: (revision: number) => void }) {
  return (
    <section className={page.box} aria-labelledby="versions-title">
      <h2 id="versions-title" className={page.sectionTitle}>
        نسخه‌های ذخیره‌شده (بیست نسخهٔ آخر)
      </h2>
      <p className={page.hint}>با برگرداندن، آن نسخه به‌عنوان تازه‌ترین نسخه ذخیره می‌شود؛ هیچ نسخه‌ای پاک نمی‌شود.</p>
      <ul className={styles.versions}>
        {versions.map((v) => (
          <li key={v.revision}>
            نسخهٔ {formatCount(v.revision)} — {formatBookTime(v.created_at)}
            {v.revision === current && ' (فعلی)'}
            {v.revision !== current && (
              <Button variant="secondary" disabled={locked} onClick={() => onRestore(v.revision)}>
                برگرداندن به این نسخه
              </Button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
