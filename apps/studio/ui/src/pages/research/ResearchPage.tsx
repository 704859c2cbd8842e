// What the brand's people learn about their market and competitors: findings kept in the cloud,
// each with the address of its source or marked as an assumption, and four tools around them (web
// search with the person's own key, one page read, a public channel read, the brand's own account
// figures). The page adds no numbers or claims of its own.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { useAssistantChanged, usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import type { AccountStatsItem as AccountStats, PageRead, PublicRead, ResearchOverview, SearchResult } from '../../core/commands.gen';
import { errorText, normalizeError } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { Ltr } from '../../widgets/isolate';
import { RetryButton } from '../../widgets/RetryButton';
import { WhyHint } from '../../widgets/WhyHint';
import { formatCount, formatDate } from '../../widgets/format';

export type { AccountStatsItem as AccountStats } from '../../core/commands.gen';

type Action = '' | 'search' | 'read' | 'public' | 'competitor' | 'finding';

const NETWORKS = [
  { id: 'telegram', option: 'تلگرام (کانال عمومی)', input: 'نام کانال، مثل channel_name' },
  { id: 'youtube', option: 'یوتیوب (کانال)', input: '@نام کانال یا شناسهٔ کانال' },
] as const;

const PAGE_TEXT_LIMIT = 1500;
const POST_SUMMARY_LIMIT = 300;

const known = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n);

/** The line under an account: its audience, the change since the last reading, posts and views. */
export function accountLine(a: AccountStats): string {
  let line = known(a.followers) ? `${formatCount(a.followers)} مخاطب` : 'مخاطب نامعلوم';
  if (known(a.followers_change) && a.followers_change !== 0) {
    const change = a.followers_change > 0 ? `+${formatCount(a.followers_change)}` : `−${formatCount(-a.followers_change)}`;
    line += ` (${change} نسبت به بار پیش)`;
  }
  if (known(a.posts)) line += `، ${formatCount(a.posts)} پست`;
  if (known(a.views)) line += `، ${formatCount(a.views)} بازدید`;
  return line;
}

/** A public post's view count as the network wrote it: a plain number in Persian digits, any other text as it came. */
export function viewsText(views: string): string {
  const v = views.trim();
  return /^[0-9]+$/.test(v) ? formatCount(Number(v)) : v;
}

/** A page's text as shown: at most 1500 characters, "…" after a cut. */
export function shownPageText(text: string): string {
  const chars = Array.from(text);
  return chars.length > PAGE_TEXT_LIMIT ? `${chars.slice(0, PAGE_TEXT_LIMIT).join('')}…` : text;
}

export function ResearchPage() {
  const { selectedBrand } = useApp();
  const alive = useAlive();
  const navigate = useNavigate();
  const [overview, setOverview] = useState<ResearchOverview | null>(null);
  const [stats, setStats] = useState<AccountStats[] | null>(null);
  const [error, setError] = useState('');
  const [runningName, setRunning] = useState<Action>('');

  const [query, setQuery] = useState('');
  const [results, setResults] = useState<SearchResult[] | null>(null);
  const [noKey, setNoKey] = useState(false);
  const [readPage, setReadPage] = useState<PageRead | null>(null);

  const [network, setNetwork] = useState<string>('telegram');
  const [who, setWho] = useState('');
  const [channel, setChannel] = useState<PublicRead | null>(null);

  const [rivalName, setRivalName] = useState('');
  const [rivalSite, setRivalSite] = useState('');

  const [summary, setSummary] = useState('');
  const [source, setSource] = useState('');
  const [assumption, setAssumption] = useState(false);
  const [aboutCompetitor, setAboutCompetitor] = useState('');
  const [subject, setSubject] = useState('');

  const load = useCallback(() => {
    setError('');
    setStats(null);
    const insights = () =>
      callCommand('research_account_insights').then(
        (list) => alive.current && setStats(Array.isArray(list) ? list : []),
        () => alive.current && setStats([]),
      );
    callCommand('research_overview')
      .then(
        (o) => alive.current && setOverview(o),
        (e) => alive.current && setError(errorText(e)),
      )
      .finally(() => {
        if (alive.current) void insights();
      });
  }, [alive]);
  useEffect(() => {
    if (selectedBrand) load();
  }, [load, selectedBrand]);
  useAssistantChanged(load);

  usePageSummary(
    'research',
    'پژوهش',
    'رقبا و یافته‌های این برند، جست‌وجو در وب با کلید خود مشتری، خواندن کانال عمومی تلگرام و یوتیوب و آمار حساب‌های خود برند. ' +
      'یافته‌ها تأیید‌نشده‌اند و هر کدام منبع دارد یا «فرض» است. ' +
      (overview ? `${overview.competitors.length} رقیب و ${overview.findings.length} یافته.` : ''),
  );

  /**
   * Runs one action: its name shown, the error cleared, a failure's text shown. The work hands back
   * what to show of its answer, applied only while the page is open.
   */
  const action = useAction(
    (name: Action, work: () => Promise<() => void>, _failed: ((e: unknown) => void) | undefined) => {
      setRunning(name);
      setError('');
      return work();
    },
    {
      done: (show) => show(),
      failed: (e, _name, _work, failed) => {
        setError(errorText(e));
        failed?.(e);
      },
    },
  );
  const run = (name: Action, work: () => Promise<() => void>, failed?: (e: unknown) => void) => action.run(name, work, failed);
  const running: Action = action.busy ? runningName : '';
  const busy = running !== '';

  const useAsSource = (url: string, text?: string) => {
    setSource(url);
    setAssumption(false);
    if (text !== undefined && summary.trim() === '') setSummary(Array.from(text).slice(0, POST_SUMMARY_LIMIT).join(''));
    document.getElementById('finding-summary')?.focus();
  };
  const sourceButton = (url: string, text?: string) => (
    <Button variant="secondary" disabled={busy} onClick={() => useAsSource(url, text)}>
      منبع یافتهٔ تازه
    </Button>
  );

  const search = () =>
    run(
      'search',
      async () => {
        setResults(null);
        setReadPage(null);
        setNoKey(false);
        const found = await callCommand('web_search', { query, count: 8 });
        return () => setResults(Array.isArray(found) ? found : []);
      },
      (e) => setNoKey(normalizeError(e).code === 'web.search_no_key'),
    );
  const read = (url: string) =>
    run('read', async () => {
      const r = await callCommand('research_read_page', { url });
      return () => setReadPage(r);
    });
  const readChannel = () =>
    run('public', async () => {
      setChannel(null);
      const r = await callCommand('research_public', { network, who });
      return () => setChannel(r);
    });
  const addCompetitor = () =>
    run('competitor', async () => {
      await callCommand('research_add_competitor', { competitor: { name: rivalName, website: rivalSite, notes: '' } });
      return () => {
        setRivalName('');
        setRivalSite('');
        load();
      };
    });
  const trimmedSource = source.trim();
  const findingWhy =
    summary.trim() === ''
      ? 'متن یافته را بنویسید.'
      : trimmedSource === '' && !assumption
        ? 'نشانی صفحهٔ منبع را بنویسید، یا یافته را «فرض» علامت بزنید.'
        : '';
  const addFinding = () =>
    run('finding', async () => {
      await callCommand('research_add_finding', {
        finding: {
          summary,
          source_url: trimmedSource,
          assumption: assumption && trimmedSource === '',
          competitor_id: aboutCompetitor,
          about: aboutCompetitor === '' ? subject : '',
        },
      });
      return () => {
        setSummary('');
        setSource('');
        setAssumption(false);
        setSubject('');
        load();
      };
    });

  const net = NETWORKS.find((n) => n.id === network) ?? NETWORKS[0];
  const competitors = overview?.competitors ?? [];
  const findings = overview?.findings ?? [];

  return (
    <div className={page.page}>
      <h1 id="research-title" className={page.title}>
        پژوهش
      </h1>
      <p className={page.hint}>
        اینجا آنچه دربارهٔ بازار و رقبا می‌یابید با نشانی منبعش نگه داشته می‌شود. هر یافته تأیید‌نشده است تا خودتان بازبینی‌اش
        کنید؛ استودیو عددی یا ادعایی از خودش نمی‌افزاید.
      </p>
      {error && (
        <p role="alert" className={page.error}>
          {error} <RetryButton onRetry={load} />
        </p>
      )}

      <section className={page.box} aria-labelledby="research-search">
        <h2 id="research-search" className={page.sectionTitle}>
          جست‌وجو در وب
        </h2>
        <form
          className={page.controls}
          onSubmit={(e) => {
            e.preventDefault();
            if (query.trim().length >= 2 && !busy) void search();
          }}
        >
          <label className={page.field}>
            چه چیزی را می‌جویید؟
            <input
              id="research-query"
              value={query}
              maxLength={200}
              placeholder="مثلاً: فروشگاه آنلاین مانتو پاییزی"
              onChange={(e) => setQuery(e.target.value)}
            />
          </label>
          <Button type="submit" disabled={busy || query.trim().length < 2} aria-describedby="research-search-why">
            جست‌وجو
          </Button>
          <WhyHint id="research-search-why" when={query.trim().length < 2}>
            عبارت جست‌وجو را بنویسید.
          </WhyHint>
        </form>
        <p className={page.hint}>جست‌وجو با کلید خودتان انجام می‌شود و برایتان هزینه دارد؛ فقط عبارت جست‌وجو فرستاده می‌شود.</p>
        {noKey && (
          <Button variant="secondary" onClick={() => navigate('/settings#web-search')}>
            ثبت کلید جست‌وجو در تنظیمات
          </Button>
        )}
        {results && results.length === 0 && <p>نتیجه‌ای پیدا نشد.</p>}
        {results && results.length > 0 && (
          <ol className="fa-steps" aria-label="نتیجه‌های جست‌وجو">
            {results.map((r, i) => (
              <li key={`${r.url}-${i}`}>
                <strong>{r.title}</strong>
                <div dir="ltr">{r.url}</div>
                <p>{r.snippet}</p>
                <div className={page.row}>
                  <Button variant="secondary" disabled={busy} onClick={() => void read(r.url)}>
                    خواندن صفحه
                  </Button>
                  {sourceButton(r.url)}
                </div>
              </li>
            ))}
          </ol>
        )}
        {readPage && (
          <article aria-label="صفحهٔ خوانده‌شده">
            <h3>{readPage.title || readPage.url}</h3>
            <p className={page.hint}>متن صفحه نوشتهٔ دیگران است و تأیید‌نشده.</p>
            <p>{shownPageText(readPage.text)}</p>
            {sourceButton(readPage.url)}
          </article>
        )}
      </section>

      <section className={page.box} aria-labelledby="research-public">
        <h2 id="research-public" className={page.sectionTitle}>
          محتوای عمومی یک شبکه
        </h2>
        <p className={page.hint}>
          فقط آنچه تلگرام و یوتیوب به همه نشان می‌دهند خوانده می‌شود. اینستاگرام، ایکس و فیسبوک را استودیو نمی‌خواند، چون ورود
          می‌خواهند و خواندن با برنامه را ممنوع کرده‌اند؛ آنچه خودتان آنجا دیده‌اید را در «یافتهٔ تازه» با نشانی صفحه بنویسید.
        </p>
        <form
          className={page.controls}
          onSubmit={(e) => {
            e.preventDefault();
            if (who.trim() !== '' && !busy) void readChannel();
          }}
        >
          <label className={page.field}>
            شبکه
            <select value={network} onChange={(e) => setNetwork(e.target.value)}>
              {NETWORKS.map((n) => (
                <option key={n.id} value={n.id}>
                  {n.option}
                </option>
              ))}
            </select>
          </label>
          <label className={page.field}>
            {net.input}
            <input id="research-who" value={who} maxLength={300} dir="ltr" onChange={(e) => setWho(e.target.value)} />
          </label>
          <Button type="submit" disabled={busy || who.trim() === ''} aria-describedby="research-public-why">
            خواندن
          </Button>
          <WhyHint id="research-public-why" when={who.trim() === ''}>
            نام یا نشانی کانال را بنویسید.
          </WhyHint>
        </form>
        {channel && (
          <article aria-label="کانال خوانده‌شده">
            <h3>{channel.title || channel.source}</h3>
            {channel.audience && <p>{channel.audience}</p>}
            <ol className="fa-steps">
              {channel.posts.map((p, i) => (
                <li key={i}>
                  {p.text}
                  {viewsText(p.views) && ` — بازدید ${viewsText(p.views)}`}
                  {p.url && sourceButton(p.url, p.text)}
                </li>
              ))}
            </ol>
          </article>
        )}
      </section>

      <section className={page.box} aria-labelledby="research-accounts">
        <h2 id="research-accounts" className={page.sectionTitle}>
          آمار حساب‌های خود برند
        </h2>
        {stats === null && <p>در حال خواندن...</p>}
        {stats && stats.length === 0 && <p>حسابی وصل نیست یا آماری هنوز گرفته نشده است.</p>}
        {stats && stats.length > 0 && (
          <ul>
            {stats.map((a) => (
              <li key={a.id}>
                <strong>{a.label || a.platform}</strong>
                <div>{accountLine(a)}</div>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className={page.box} aria-labelledby="research-rivals">
        <h2 id="research-rivals" className={page.sectionTitle}>
          رقبا
        </h2>
        {competitors.length === 0 && <p>هنوز رقیبی ثبت نشده است.</p>}
        {competitors.length > 0 && (
          <ul>
            {competitors.map((c) => (
              <li key={c.id}>
                <strong>{c.name}</strong>
                {c.website && (
                  <>
                    {' '}
                    <Ltr>{c.website}</Ltr>
                    <Button variant="secondary" disabled={busy} onClick={() => void read(c.website)}>
                      خواندن سایت
                    </Button>
                  </>
                )}
              </li>
            ))}
          </ul>
        )}
        <form
          className={page.controls}
          onSubmit={(e) => {
            e.preventDefault();
            if (rivalName.trim() !== '' && !busy) void addCompetitor();
          }}
        >
          <label className={page.field}>
            نام رقیب
            <input id="rival-name" value={rivalName} maxLength={120} onChange={(e) => setRivalName(e.target.value)} />
          </label>
          <label className={page.field}>
            سایت رقیب (اختیاری، با https)
            <input id="rival-site" value={rivalSite} maxLength={300} dir="ltr" onChange={(e) => setRivalSite(e.target.value)} />
          </label>
          <Button type="submit" disabled={busy || rivalName.trim() === ''} aria-describedby="research-rival-why">
            افزودن رقیب
          </Button>
          <WhyHint id="research-rival-why" when={rivalName.trim() === ''}>
            نام رقیب را بنویسید.
          </WhyHint>
        </form>
      </section>

      <section className={page.box} aria-labelledby="research-findings">
        <h2 id="research-findings" className={page.sectionTitle}>
          یافته‌ها
        </h2>
        {findings.length === 0 && <p>هنوز یافته‌ای نگه داشته نشده است.</p>}
        {findings.length > 0 && (
          <ul aria-label="یافته‌های نگه‌داشته">
            {findings.map((f) => (
              <li key={f.id}>
                <p>{f.summary}</p>
                <div className={page.hint}>
                  {f.subject && `دربارهٔ ${f.subject} · `}
                  {formatDate(f.observed_at)} · {f.assumption ? 'فرض (بی‌منبع)' : 'با منبع'} · تأیید‌نشده
                </div>
                {f.source_url && <div dir="ltr">{f.source_url}</div>}
              </li>
            ))}
          </ul>
        )}
        <form
          className={page.controls}
          aria-labelledby="research-new-finding"
          onSubmit={(e) => {
            e.preventDefault();
            if (findingWhy === '' && !busy) void addFinding();
          }}
        >
          <h3 id="research-new-finding">یافتهٔ تازه</h3>
          <label className={page.field}>
            آنچه یافته‌اید
            <textarea id="finding-summary" rows={3} value={summary} maxLength={2000} onChange={(e) => setSummary(e.target.value)} />
          </label>
          <label className={page.field}>
            نشانی صفحهٔ منبع (با https)
            <input id="finding-source" value={source} maxLength={300} dir="ltr" onChange={(e) => setSource(e.target.value)} />
          </label>
          <label>
            <input type="checkbox" checked={assumption} onChange={(e) => setAssumption(e.target.checked)} />
            این فقط یک فرض است و منبعی ندارد
          </label>
          <label className={page.field}>
            دربارهٔ چه کسی است؟
            <select value={aboutCompetitor} onChange={(e) => setAboutCompetitor(e.target.value)}>
              <option value="">خود برند یا موضوعی که خودم می‌نویسم</option>
              {competitors.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
          </label>
          {aboutCompetitor === '' && (
            <label className={page.field}>
              موضوع (اختیاری؛ خالی یعنی خود برند)
              <input value={subject} maxLength={200} onChange={(e) => setSubject(e.target.value)} />
            </label>
          )}
          <Button type="submit" disabled={busy || findingWhy !== ''} aria-describedby="research-finding-why">
            نگه داشتن یافته
          </Button>
          <WhyHint id="research-finding-why" when={findingWhy !== ''}>
            {findingWhy}
          </WhyHint>
        </form>
      </section>
    </div>
  );
}
