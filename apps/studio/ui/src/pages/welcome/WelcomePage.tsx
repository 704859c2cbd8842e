// Getting to know the person: the onboarding questions one at a time (each may be skipped or
// changed later), answers proposed from what the brand already knows, the brand's own site read
// when its address is given, and, once every question is settled, the next things to do.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useAssistantChanged, usePageSummary } from '../../assistant/pageContext';
import { factsSheetProps, SiteFactsSheet, type SiteFacts } from '../../assistant/SiteFactsSheet';
import { callCommand } from '../../core/bridge';
import type { BrandBookAutofill, OnboardingProgress as OnboardingView, QuestionView } from '../../core/commands.gen';
import { isAppRoute } from '../../core/routes';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { formatDuration, useElapsedSeconds } from '../../widgets/elapsed';
import { folderName, pickOnePath } from '../../widgets/fileDialog';
import { formatCount } from '../../widgets/format';
import { RetryButton } from '../../widgets/RetryButton';
import { useSecretary, type SecretaryItem } from '../../widgets/useSecretary';
import { WhyHint } from '../../widgets/WhyHint';

export type { Choice3 as Choice, OnboardingProgress as OnboardingView, QuestionView } from '../../core/commands.gen';

const FILLED_LABELS: Readonly<Record<string, string>> = {
  'voice.persona': 'توضیح برند',
  'visual.palette': 'رنگ‌ها',
  'commerce.contact_lines': 'راه‌های تماس',
  'commerce.website': 'سایت',
};

/** The line naming what the autofill filled, or empty when it filled nothing. */
export function filledText(filled: readonly { section: string; field: string }[]): string {
  if (filled.length === 0) return '';
  const labels = filled.map((f) => FILLED_LABELS[`${f.section}.${f.field}`] ?? f.field);
  return `اطلاعاتی که از پیش در پلمورا و استودیو بود در دفتر برند گذاشته شد (${formatCount(filled.length)} مورد: ${labels.join('، ')}). نیازی نیست دوباره بنویسید.`;
}

/** What applying the ticked site facts answered, as the page says it. */
export function appliedFactsText(words: readonly string[]): string {
  if (words.length === 0) return 'چیزی تازه برای نوشتن نبود.';
  const parts = ['آنچه تیک زدید ذخیره شد'];
  if (words.includes('logo')) parts.push('لوگو هم برای برند گذاشته شد');
  if (words.includes('colors')) parts.push('رنگ‌ها هم در هویت برند نشست');
  let text = `${parts.join('؛ ')}.`;
  if (words.includes('logo_failed')) text += ' لوگوی سایت خوانده نشد (فرمتش را نمی‌شود کشید)؛ فایلش را در صفحهٔ «هویت برند» انتخاب کنید.';
  return text;
}

export interface Proposal {
  title: string;
  text: string;
  route: string;
}

/** A stored answer as the person reads it: option titles for choices, else the text. */
export function shownAnswer(q: Pick<QuestionView, 'kind' | 'options' | 'answer'>): string {
  if (q.kind !== 'choice' && q.kind !== 'multi') return q.answer;
  return q.answer
    .split(',')
    .filter((id) => id !== '')
    .map((id) => q.options.find((o) => o.id === id)?.title_fa ?? id)
    .join('، ');
}

/** Repeats (same route and title) dropped, the first kept; at most four. */
export function dedupeProposals(list: readonly Proposal[]): Proposal[] {
  const out: Proposal[] = [];
  for (const p of list) {
    if (out.some((o) => o.route === p.route && o.title === p.title)) continue;
    out.push(p);
  }
  return out.slice(0, 4);
}

/** The secretary's first two suggestions that lead to a page of this studio, other than the
 *  profile questions and lessons this page already stands for. */
export function secretaryProposals(suggestions: readonly SecretaryItem[]): Proposal[] {
  return suggestions
    .filter((s) => s.route !== '' && isAppRoute(s.route) && s.kind !== 'profile' && s.kind !== 'lesson')
    .slice(0, 2)
    .map((s) => ({ title: s.title_fa, text: s.detail_fa, route: s.route }));
}

async function computeProposals(): Promise<Proposal[]> {
  const found: Proposal[] = [];
  const overview = await callCommand('library_overview').catch(() => null);
  const counts = overview?.counts;
  if (counts) {
    if (!counts.total)
      found.push({ title: 'عکس‌های کار را به کتابخانه اضافه کنید', text: 'پوشهٔ عکس‌های آخرین عکاسی را بدهید تا دسته‌بندی و انتخاب شود.', route: '/library' });
    else if (counts.raw)
      found.push({ title: `${formatCount(counts.raw)} عکس منتظر انتخاب است`, text: 'خوب‌ها را نگه دارید و به‌دردنخور‌ها را کنار بگذارید.', route: '/library' });
  }
  const identity = await callCommand('get_brand_identity').catch(() => undefined);
  if (identity !== undefined && !identity?.logo)
    found.push({ title: 'لوگوی برند را بدهید', text: 'لوگو روی هر تصویر نهایی می‌نشیند؛ از سایت هم می‌شود گرفت.', route: '/brand-identity' });
  const book = await callCommand('brand_book_get').catch(() => null);
  const gaps = Array.isArray(book?.gaps) ? book.gaps.length : 0;
  if (gaps > 0)
    found.push({
      title: `دفتر برند ${formatCount(gaps)} بخش خالی دارد`,
      text: 'لحن و رنگ و قیمت که پر شود، متن‌ها و تصویر‌ها به برند نزدیک‌تر می‌شود.',
      route: '/brand-book',
    });
  return found;
}

function QuestionInput({
  q,
  value,
  onValue,
  onFolder,
  busy,
}: {
  q: QuestionView;
  value: string;
  onValue: (text: string) => void;
  onFolder: () => void;
  busy: boolean;
}) {
  // The folder goes into the work library; without it the question can only wait.
  if (q.kind === 'folder')
    return (
      <Button disabled={busy} onClick={onFolder}>
        انتخاب پوشه و ساخت اولین کار
      </Button>
    );
  if (q.kind === 'choice')
    return (
      <div role="radiogroup" aria-label={q.title_fa}>
        {q.options.map((o) => (
          <label key={o.id}>
            <input type="radio" name={q.id} checked={value === o.id} onChange={() => onValue(o.id)} /> {o.title_fa}
          </label>
        ))}
      </div>
    );
  if (q.kind === 'multi') {
    const ticked = value.split(',').filter((id) => id !== '');
    return (
      <div role="group" aria-label={q.title_fa}>
        {q.options.map((o) => (
          <label key={o.id}>
            <input
              type="checkbox"
              checked={ticked.includes(o.id)}
              onChange={(e) => onValue((e.currentTarget.checked ? [...ticked, o.id] : ticked.filter((id) => id !== o.id)).join(','))}
            />{' '}
            {o.title_fa}
          </label>
        ))}
      </div>
    );
  }
  return (
    <input
      aria-label={q.title_fa}
      value={value}
      maxLength={q.max || 300}
      dir={q.kind === 'url' ? 'ltr' : undefined}
      placeholder={q.kind === 'url' ? 'shop.example.ir' : undefined}
      onChange={(e) => onValue(e.currentTarget.value)}
    />
  );
}

export function WelcomePage() {
  const navigate = useNavigate();
  const alive = useAlive();
  const [view, setView] = useState<OnboardingView | null>(null);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [changing, setChanging] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [loadFailed, setLoadFailed] = useState(false);
  const [message, setMessage] = useState('');
  const [showAll, setShowAll] = useState(false);
  // The studio's own checks, read once; the secretary's suggestions follow its view.
  const [checks, setChecks] = useState<Proposal[] | null>(null);
  const secretary = useSecretary();
  const proposals = checks && dedupeProposals([...checks, ...secretaryProposals(secretary.view?.suggestions ?? [])]);
  const [facts, setFacts] = useState<SiteFacts | null>(null);
  const [autofill, setAutofill] = useState<BrandBookAutofill | null>(null);
  const computing = useRef(false);
  const elapsed = useElapsedSeconds(busy);

  usePageSummary(
    'welcome',
    'آشنایی با شما',
    view
      ? `${formatCount(view.answered)} پاسخ از ${formatCount(view.total)} پرسش؛ ${formatCount(view.open)} پرسش بی‌پاسخ.`
      : 'پرسش‌های آشنایی.',
  );

  const load = () =>
    callCommand('onboarding_view').then(
      (v) => {
        if (!alive.current) return;
        setView(v);
        setLoadFailed(false);
        setError('');
      },
      (e) => {
        if (!alive.current) return;
        setError(errorText(e));
        setLoadFailed(true);
      },
    );
  useEffect(() => {
    void load();
    callCommand('brand_book_autofill').then(
      (found) => {
        if (!alive.current || !found) return;
        setAutofill(found);
        const website = found.website;
        if (typeof website === 'string' && website !== '') setTyped((t) => (t.website === undefined ? { ...t, website } : t));
      },
      () => undefined,
    );
  }, []);
  useAssistantChanged(() => void load());

  useEffect(() => {
    if (!view || view.open > 0 || computing.current) return;
    computing.current = true;
    void computeProposals().then((list) => alive.current && setChecks(list));
  }, [view]);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError('');
    setMessage('');
    try {
      await action();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const typedOf = (q: QuestionView) =>
    typed[q.id] ?? (q.state === 'answered' ? q.answer : q.state === 'open' ? q.suggest : '');

  // The brand's own site, read from this PC; the facts wait for the person's ticks.
  const readSite = async (url: string) => {
    const found = await callCommand('web_brand_facts', { url, ownSite: true });
    if (alive.current) setFacts(found);
  };
  const answer = (q: QuestionView) =>
    run(async () => {
      const next = await callCommand('onboarding_answer', { id: q.id, value: typedOf(q) });
      if (!alive.current) return;
      setView(next);
      setChanging(null);
      const stored = next.questions.find((x) => x.id === q.id)?.answer ?? '';
      if (q.kind === 'url' && stored !== '') await readSite(stored);
    });
  const applyFacts = (ids: string[]) =>
    run(async () => {
      if (!facts) return;
      const words = await callCommand('brand_contact_apply', { token: facts.token, selection: ids });
      if (!alive.current) return;
      setFacts(null);
      setMessage(appliedFactsText(Array.isArray(words) ? words.filter((w): w is string => typeof w === 'string') : []));
      await load();
    });
  const skip = (q: QuestionView) =>
    run(async () => {
      const next = await callCommand('onboarding_skip', { id: q.id });
      if (!alive.current) return;
      setView(next);
      setChanging(null);
    });
  const pickFolder = (q: QuestionView) =>
    run(async () => {
      const folder = await pickOnePath({ directory: true, title: 'پوشهٔ عکس‌های آخرین عکاسی' });
      if (!folder) return;
      await callCommand('add_allowed_folder', { path: folder, name: folderName(folder) });
      const added = await callCommand('library_add', {
        request: { folder, sub: '', shoot_id: null, title: null, kind: null },
      });
      const next = await callCommand('onboarding_answer', { id: q.id, value: folder });
      if (!alive.current) return;
      setView(next);
      setChanging(null);
      const leftOut = added.left_out;
      setMessage(
        `${formatCount(added.reconciled.added)} عکس به کتابخانهٔ کار آمد${leftOut > 0 ? `؛ ${formatCount(leftOut)} تصویر شبیه اسکرین‌شات کنار ماند` : ''}.`,
      );
    });
  const proposed = (view?.questions ?? []).filter((q) => q.state === 'open' && q.suggest !== '');
  const acceptAll = () =>
    run(async () => {
      let last: OnboardingView | null = null;
      for (const q of proposed) last = await callCommand('onboarding_answer', { id: q.id, value: typed[q.id] ?? q.suggest });
      if (!alive.current || !last) return;
      setView(last);
      setMessage(`${formatCount(proposed.length)} پاسخ از روی اطلاعات برند ثبت شد؛ هر کدام را می‌توانید بعداً تغییر بدهید.`);
    });

  const visible = view?.questions ?? [];
  const firstOpen = visible.findIndex((q) => q.state === 'open');
  const oneAtATime = firstOpen >= 0 && !showAll;
  const shown = oneAtATime ? [visible[firstOpen]!] : visible;

  return (
    <div className={page.page}>
      <h1 className={page.title}>آشنایی با شما</h1>
      <p className={page.hint}>
        چند پرسش کوتاه دربارهٔ شما و کسب‌وکارتان. جواب‌ها فقط برای این است که توضیح‌ها و پیشنهاد‌های استودیو به کار شما نزدیک‌تر شود؛
        هر پرسش را می‌شود رد کرد و بعداً عوض کرد.
      </p>
      {autofill?.filled && autofill.filled.length > 0 && <p className={page.hint}>{filledText(autofill.filled)}</p>}
      {view && (
        <p>
          {`${formatCount(view.answered)} پاسخ از ${formatCount(view.total)} پرسش`}
          {view.open > 0 && `؛ ${formatCount(view.open)} پرسش مانده`}.
        </p>
      )}
      {oneAtATime && view && (
        <div className={page.controls}>
          <progress value={view.total - view.open} max={view.total} aria-label="پیشرفت پرسش‌ها" />
          <span>{`پرسش ${formatCount(firstOpen + 1)} از ${formatCount(view.total)}`}</span>
          {proposed.length > 1 && (
            <Button variant="secondary" disabled={busy} onClick={() => void acceptAll()}>
              {`همهٔ پیشنهاد‌ها درست است (${formatCount(proposed.length)})`}
            </Button>
          )}
          <Button variant="secondary" onClick={() => setShowAll(true)}>
            دیدن همهٔ پرسش‌ها
          </Button>
          <Button variant="secondary" onClick={() => navigate('/dashboard')}>
            بعداً؛ می‌روم سراغ کار
          </Button>
        </div>
      )}
      {!view && !loadFailed && <p role="status">در حال خواندن پرسش‌ها...</p>}
      {busy && (
        <p role="status">{`در حال انجام… ${formatDuration(elapsed)} گذشته است؛ خواندن یک سایت تا حدود بیست ثانیه طول می‌کشد.`}</p>
      )}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {loadFailed && <RetryButton onRetry={() => void load()} />}
      {message && <p role="status">{message}</p>}
      {facts && (
        <SiteFactsSheet
          key={facts.token}
          {...factsSheetProps(facts)}
          busy={busy}
          onApply={(ids) => void applyFacts(ids)}
          onCancel={() => setFacts(null)}
        />
      )}
      {view && (
        <ul aria-label="پرسش‌ها">
          {shown.map((q) => {
            const editing = changing === q.id;
            const value = typedOf(q);
            return (
              <li key={q.id} className={page.box}>
                <h2 className={page.sectionTitle}>{q.title_fa}</h2>
                <p className={page.hint}>
                  {q.hint_fa}
                  {q.scope === 'person' && ' (فقط دربارهٔ خود شما)'}
                </p>
                {q.state === 'answered' && !editing ? (
                  <>
                    <p>پاسخ شما: {q.kind === 'folder' ? 'پوشه‌ای به کتابخانه اضافه شد' : shownAnswer(q)}</p>
                    {q.kind === 'url' && q.answer !== '' && (
                      <Button variant="secondary" disabled={busy} onClick={() => void run(() => readSite(q.answer))}>
                        خواندن این سایت و پیشنهاد اطلاعات
                      </Button>
                    )}
                    {q.kind === 'folder' ? (
                      (
                        <Button variant="secondary" onClick={() => navigate('/library')}>
                          دیدن در کتابخانهٔ کار
                        </Button>
                      )
                    ) : (
                      <Button variant="secondary" aria-label={`تغییر پاسخ: ${q.title_fa}`} onClick={() => setChanging(q.id)}>
                        تغییر
                      </Button>
                    )}
                  </>
                ) : q.state === 'skipped' && !editing ? (
                  <>
                    <p>رد شد.</p>
                    <Button variant="secondary" aria-label={`جواب دادن: ${q.title_fa}`} onClick={() => setChanging(q.id)}>
                      جواب می‌دهم
                    </Button>
                  </>
                ) : (
                  <>
                    {q.state === 'open' && q.suggest !== '' && typed[q.id] === undefined && (
                      <p className={page.hint}>این را از اطلاعات خود برند برداشتم؛ اگر درست است «ثبت» را بزنید، وگرنه ویرایشش کنید.</p>
                    )}
                    <QuestionInput
                      q={q}
                      value={value}
                      busy={busy}
                      onValue={(text) => setTyped((t) => ({ ...t, [q.id]: text }))}
                      onFolder={() => void pickFolder(q)}
                    />
                    {q.kind === 'url' && (
                      <p className={page.hint}>
                        با «ثبت و خواندن سایت» اجازه می‌دهید همین صفحه از روی این رایانه خوانده شود؛ هر چه درست بود تیک می‌زنید و بقیه نوشته
                        نمی‌شود.
                      </p>
                    )}
                    <div className={page.controls}>
                      {q.kind !== 'folder' && (
                        <>
                          <Button disabled={busy || value.trim() === ''} aria-describedby={`why-${q.id}`} onClick={() => void answer(q)}>
                            {q.kind === 'url' ? 'ثبت و خواندن سایت' : 'ثبت پاسخ'}
                          </Button>
                          <WhyHint id={`why-${q.id}`} when={value.trim() === ''}>
                            اول پاسخ را بنویسید یا گزینه‌ای بزنید.
                          </WhyHint>
                        </>
                      )}
                      {q.state === 'answered' ? (
                        <Button variant="secondary" onClick={() => setChanging(null)}>
                          انصراف
                        </Button>
                      ) : (
                        <Button variant="secondary" disabled={busy} onClick={() => void skip(q)}>
                          {q.kind === 'folder' ? 'الان نه' : 'نمی‌خواهم بگویم'}
                        </Button>
                      )}
                    </div>
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {view && view.open === 0 && (
        <section className={page.box} aria-labelledby="next-title">
          <h2 id="next-title" className={page.sectionTitle}>
            آشنایی تمام شد؛ قدم بعدی
          </h2>
          {proposals === null ? (
            <p role="status">در حال دیدن اینکه برند شما چه کم دارد...</p>
          ) : proposals.length === 0 ? (
            <p>کار مهمی باقی نمانده. برای ساختن اولین پست از «پست مستقیم» یا «ساخت گروهی» شروع کنید.</p>
          ) : (
            <ol className="fa-steps" aria-label="کار‌های پیشنهادی">
              {proposals.map((p) => (
                <li key={`${p.route} ${p.title}`}>
                  <b>{p.title}</b> <span>{p.text}</span>{' '}
                  <Button variant="secondary" onClick={() => navigate(p.route)}>
                    برویم
                  </Button>
                </li>
              ))}
            </ol>
          )}
          <div className={page.controls}>
            <Button variant="secondary" onClick={() => navigate('/learn')}>
              دیدن آموزش کوتاه
            </Button>
            <Button variant="secondary" onClick={() => navigate('/dashboard')}>
              رفتن به خانه
            </Button>
          </div>
        </section>
      )}
    </div>
  );
}
