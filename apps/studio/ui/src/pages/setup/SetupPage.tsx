// The first-run setup in stages ("/setup") and its advanced stages ("/setup/advanced"): the
// checklist comes from the native side, the person ticks items and picks a scenario per stage, and
// one button hands the choices over for preparation. The draft of each mode survives a reload of
// the window in its session storage.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { usePageSummary } from '../../assistant/pageContext';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { isAppRoute } from '../../core/routes';
import { codeError, errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useAlive } from '../../core/useAlive';
import { useLoad } from '../../core/useLoad';
import { useNativeEvent } from '../../core/useNativeEvent';
import page from '../../style/page.module.css';
import { Ltr } from '../../widgets/isolate';
import css from './setup.module.css';
import { Button } from '../../widgets/Button';
import { LATER_LABEL } from '../../widgets/format';
import { useScrollToHash, useSetupChecklist } from '../../widgets/hooks';
import { verdictReasonText } from '../capability/capability';
import {
  connectionLines,
  dropDraft,
  formatSize,
  isTicked,
  itemFeature,
  kindLabels,
  modeStages,
  nextPlace,
  pageSummaryText,
  persianNumber as num,
  readDraft,
  sentChoices,
  shownStatus,
  stageOfItem,
  statusBadges,
  visibleItems,
  writeDraft,
  type Checklist,
  type ChecklistItem,
  type Draft,
  type LocalFeature,
  type Mode,
  type Stage,
} from './setup';
import { SetupImagesPanel } from './SetupImagesPanel';

type Phase = 'choose' | 'preparing' | 'done';

const heads: Record<Mode, { title: string; lead: string }> = {
  main: {
    title: 'به استودیوی پلمورا خوش آمدید',
    lead: 'با چند قدم کوتاه برنامه را برای برند شما آماده می‌کنیم. هر چیزی را که انتخاب کنید بعداً هم می‌توانید عوض کنید.',
  },
  advanced: {
    title: 'تنظیمات پیشرفته',
    lead:
      'این بخش برای کسانی است که می‌خواهند مدل‌ها را روی همین رایانه اجرا کنند یا دستیار‌های هوش مصنوعی دیگر را وصل کنند. ' +
      'اگر نمی‌دانید چیست، لازم نیست به چیزی دست بزنید؛ برنامه بدون این‌ها هم کار می‌کند.',
  },
};

const factLabels: Record<Mode, readonly [string, string, string, string]> = {
  main: ['برای چه', 'اگر روشن کنید', 'اگر نخواهید', 'عوض کردن بعدی'],
  advanced: ['چیست', 'با روشن کردن', 'بدون آن', 'تغییر در آینده'],
};

function scrollNearestToTop(element: HTMLElement | null): void {
  for (let e = element?.parentElement ?? null; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && e.scrollHeight > e.clientHeight) {
      e.scrollTop = 0;
      return;
    }
  }
}

function hashId(hash: string): string {
  if (hash.length <= 1) return '';
  try {
    return decodeURIComponent(hash.slice(1));
  } catch {
    return hash.slice(1);
  }
}

const itemOfHash = (items: readonly ChecklistItem[], id: string) =>
  id ? items.find((i) => i.id === id || `setup-${i.id}` === id) : undefined;

export function SetupPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const mode: Mode = location.pathname.startsWith('/setup/advanced') ? 'advanced' : 'main';
  const { isLoggedIn, selectedBrand, sessionNotice } = useApp();
  const { view: rawView, refresh } = useSetupChecklist();
  const view = rawView && Array.isArray((rawView as Partial<Checklist>).items) ? (rawView as unknown as Checklist) : null;
  const alive = useAlive();
  const root = useRef<HTMLDivElement>(null);

  const [draft, setDraft] = useState<Draft>(() => readDraft(mode));
  const [phase, setPhase] = useState<Phase>('choose');
  const [failures, setFailures] = useState<Record<string, string>>({});
  const [local, setLocal] = useState<LocalFeature[]>([]);
  const [error, setError] = useState('');
  const [copied, setCopied] = useState('');

  const stages = useMemo(() => (view ? modeStages(view, mode) : []), [view, mode]);
  const items = useMemo(() => (view ? visibleItems(view, stages) : []), [view, stages]);
  const signedIn = isLoggedIn;
  const hasBrand = selectedBrand !== null;

  useEffect(() => writeDraft(mode, draft), [mode, draft]);

  // The view fills what the draft does not hold yet, opens the stage the address names, or sends
  // an advanced item's anchor to the advanced page.
  const id = hashId(location.hash);
  useEffect(() => {
    if (!view) return;
    const named = itemOfHash(view.items, id);
    if (named?.advanced && mode === 'main') {
      navigate(`/setup/advanced${location.hash}`, { replace: true });
      return;
    }
    setDraft((d) => {
      let next = d;
      if (Object.keys(d.choices).length === 0) {
        next = { ...next, choices: Object.fromEntries(view.items.map((i) => [i.id, i.chosen])) };
      }
      if (Object.keys(d.scenarios).length === 0) {
        const chosen = allChosen(view);
        if (Object.keys(chosen).length > 0) next = { ...next, scenarios: chosen };
      }
      if (d.step === null) {
        let step = named ? stageOfItem(stages, named) : -1;
        if (step < 0 && !view.first_run) {
          const fresh = items.find((i) => i.new);
          if (fresh) step = stageOfItem(stages, fresh);
        }
        next = { ...next, step: Math.max(0, step) };
      }
      return next;
    });
  }, [view, id, mode, stages, items, navigate, location.hash]);

  const step = Math.min(draft.step ?? 0, stages.length);
  useScrollToHash(!!view && draft.step !== null);

  // The local-AI status and the checklist follow the native side's events.
  useLoad(() => callCommand('local_ai_status'), [], {
    done: (s) => {
      if (Array.isArray(s?.features)) setLocal(s.features);
    },
  });
  useNativeEvent('local-ai', (e) => {
    if (Array.isArray(e.payload?.features)) setLocal(e.payload.features);
    void refresh();
  });
  useNativeEvent('setup', () => void refresh());
  useNativeEvent('image-engine', () => void refresh());
  // The checklist read when the studio started knows nothing of a later sign-in or brand: the page
  // reads it again when it opens and whenever the session or the selected brand changes.
  const brandId = selectedBrand?.id ?? null;
  useEffect(() => {
    void refresh();
  }, [refresh, isLoggedIn, brandId]);

  usePageSummary('setup', 'راه‌اندازی', pageSummaryText(view, stages, step, draft, signedIn));

  const goStep = useCallback((to: number) => {
    setDraft((d) => ({ ...d, step: to }));
    requestAnimationFrame(() => scrollNearestToTop(root.current));
  }, []);

  const featureOf = (item: ChecklistItem) => {
    const f = itemFeature(item.id);
    return f ? local.find((l) => l.feature === f) : undefined;
  };

  const toSend = () => (view ? sentChoices(view, stages, draft) : { choices: {}, scenarios: {} });

  const prepare = async () => {
    setError('');
    setPhase('preparing');
    try {
      const answer = await callCommand('setup_prepare', toSend());
      if (!alive.current) return;
      setFailures(answer?.failed ?? {});
      await refresh();
      if (alive.current) setPhase('done');
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      setPhase('choose');
    }
  };

  const postpone = useAction(
    async () => {
      setError('');
      await callCommand('setup_later', toSend());
      await refresh();
      dropDraft(mode);
    },
    { done: () => navigate(nextPlace(signedIn, hasBrand)), failed: (e) => setError(errorText(e)) },
  );
  const later = postpone.run;

  const finish = () => {
    dropDraft(mode);
    navigate(mode === 'advanced' ? '/settings' : nextPlace(signedIn, hasBrand));
  };

  const tick = (item: ChecklistItem, on: boolean) => setDraft((d) => ({ ...d, choices: { ...d.choices, [item.id]: on } }));
  const chooseScenario = (stage: Stage, scenarioId: string) => {
    const scenario = stage.scenarios.find((s) => s.id === scenarioId);
    setDraft((d) => ({
      ...d,
      scenarios: { ...d.scenarios, [stage.id]: scenarioId },
      choices: { ...d.choices, ...(scenario?.items ?? {}) },
    }));
  };

  const copying = useAction((_name: string, line: string) => navigator.clipboard.writeText(line), {
    done: (_, name) => setCopied(name),
    failed: () => setCopied(''),
  });
  const copy = copying.run;

  const staleSignIn = !signedIn && !!view?.items.some((i) => i.id === 'sign_in' && i.status === 'done');
  const newItems = items.filter((i) => i.new);
  const newSteps = [...new Set(newItems.map((i) => stageOfItem(stages, i) + 1))].sort((a, b) => a - b);
  const summaryName = mode === 'advanced' ? 'پایان' : 'جمع‌بندی';
  const preparing = phase === 'preparing';

  const cardProps = {
    mode,
    signedIn,
    choices: draft.choices,
    failures,
    preparing,
    featureOf,
    tick,
    mcpPath: view?.mcp_path ?? null,
    copied,
    copy: (name: string, line: string) => void copy(name, line),
  };

  return (
    <div className={page.page} ref={root}>
      <h1 className={page.title}>{heads[mode].title}</h1>
      <p className={page.hint}>{heads[mode].lead}</p>
      {newItems.length > 0 && (
        <p role="note">
          {num(newItems.length)} گزینهٔ تازه اضافه شده است؛ با نشان «تازه» مشخص‌اند. در قدم‌های {newSteps.map(num).join('، ')}.
        </p>
      )}
      {staleSignIn && (
        <p role="alert" className={page.error}>
          ورود قبلی روی این رایانه هست ولی نشست بازیابی نشد{sessionNotice ? ` (${sessionNotice})` : ''}؛ برای انتخاب برند دوباره وارد شوید.
        </p>
      )}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {!view && <p role="status">در حال آماده کردن صفحه…</p>}
      {view && (
        <>
          <nav aria-label={mode === 'advanced' ? 'بخش‌های پیشرفته' : 'قدم‌های راه‌اندازی'}>
            <ol className={css.steps}>
              {[...stages.map((s) => s.title), summaryName].map((title, i) => (
                <li key={i}>
                  <button type="button" aria-current={i === step ? 'step' : undefined} onClick={() => goStep(i)}>
                    {i < stages.length ? `${num(i + 1)}. ${title}` : title}
                  </button>
                </li>
              ))}
            </ol>
          </nav>
          {step < stages.length ? (
            <StagePanel
              stage={stages[step]!}
              index={step}
              count={stages.length}
              view={view}
              items={items}
              draft={draft}
              card={cardProps}
              ready={signedIn && hasBrand}
              onScenario={chooseScenario}
              onBack={() => goStep(step - 1)}
              onNext={() => goStep(step + 1)}
              nextLabel={step === stages.length - 1 ? summaryName : 'قدم بعد'}
              onLater={() => void later()}
            />
          ) : (
            <section aria-labelledby="setup-summary-title">
              <h2 id="setup-summary-title" className={page.sectionTitle}>
                {summaryName}
              </h2>
              {mode === 'main' && <p className={page.hint}>این‌ها را برایتان آماده می‌کنیم. اگر چیزی لازم نبود، برگردید و برش دارید.</p>}
              <h3>انتخاب‌های شما</h3>
              <ul>
                {stages.map((stage, i) => {
                  const scenario = stage.scenarios.find((s) => s.id === draft.scenarios[stage.id]);
                  const picked = items.filter(
                    (item) =>
                      stageOfItem(stages, item) === i &&
                      shownStatus(item, signedIn) !== 'unavailable' &&
                      (item.kind === 'required' || isTicked(item, draft.choices)),
                  );
                  return (
                    <li key={stage.id}>
                      {num(i + 1)}. {stage.title}{' '}
                      <button type="button" onClick={() => goStep(i)}>
                        تغییر
                      </button>
                      {scenario && <div>انتخاب شما: {scenario.title}</div>}
                      <div>{picked.length > 0 ? picked.map((p) => p.title).join('، ') : 'چیزی انتخاب نشده است.'}</div>
                    </li>
                  );
                })}
              </ul>
              {phase === 'choose' && (
                <div className={`${page.controls} ${css.actions}`}>
                  <Button onClick={() => void prepare()}>{mode === 'advanced' ? 'اعمال انتخاب‌ها' : 'آماده‌سازی و ادامه'}</Button>
                  <Button variant="secondary" disabled={stages.length === 0} onClick={() => goStep(stages.length - 1)}>
                    قدم قبل
                  </Button>
                  <Button variant="secondary" onClick={() => void later()}>
                    {LATER_LABEL}
                  </Button>
                </div>
              )}
              {preparing && <p role="status">در حال آماده‌سازی…</p>}
              {phase === 'done' && (
                <div className={page.controls}>
                  <p role="status">
                    {resultLine(Object.keys(failures).length, items.some((i) => featureOf(i)?.state === 'installing'))}
                  </p>
                  {Object.keys(failures).length > 0 && (
                    <Button variant="secondary" onClick={() => void prepare()}>
                      تلاش دوباره
                    </Button>
                  )}
                  <Button onClick={finish}>
                    {mode === 'advanced' ? 'بازگشت به تنظیمات' : signedIn ? 'شروع کار' : 'ادامه به ورود'}
                  </Button>
                </div>
              )}
              {failures.setup !== undefined && <p role="alert">{errorText(codeError(failures.setup))}</p>}
              {mode === 'main' && (
                <p className={page.hint}>
                  مدل‌های روی همین رایانه، ComfyUI و اتصال دستیار‌های هوش مصنوعی دیگر در بخش «پیشرفته» هستند؛ برای کار عادی لازم نیستند.{' '}
                  <Link to="/setup/advanced">باز کردن بخش پیشرفته</Link>
                </p>
              )}
              <ItemList title="موارد آماده‌نشده" items={items.filter((i) => failures[i.id] !== undefined)} card={cardProps} />
              <ItemList title="دانلود‌های در جریان" items={items.filter((i) => featureOf(i)?.state === 'installing')} card={cardProps} />
            </section>
          )}
        </>
      )}
    </div>
  );
}

function allChosen(view: Checklist): Record<string, string> {
  const out: Record<string, string> = {};
  for (const stage of modeStages(view, 'main').concat(modeStages(view, 'advanced'))) if (stage.chosen) out[stage.id] = stage.chosen;
  return out;
}

function resultLine(failed: number, downloading: boolean): string {
  const head = failed === 0 ? 'همه‌چیز آماده شد.' : `${num(failed)} مورد آماده نشد؛ دلیلش زیر همان مورد آمده است.`;
  return downloading ? `${head} دانلود‌ها در پس‌زمینه ادامه دارند؛ می‌توانید همین حالا کار را شروع کنید.` : head;
}

interface CardContext {
  mode: Mode;
  signedIn: boolean;
  choices: Record<string, boolean>;
  failures: Record<string, string>;
  preparing: boolean;
  featureOf: (item: ChecklistItem) => LocalFeature | undefined;
  tick: (item: ChecklistItem, on: boolean) => void;
  mcpPath: string | null;
  copied: string;
  copy: (name: string, line: string) => void;
}

function StagePanel(props: {
  stage: Stage;
  index: number;
  count: number;
  view: Checklist;
  items: ChecklistItem[];
  draft: Draft;
  card: CardContext;
  ready: boolean;
  onScenario: (stage: Stage, id: string) => void;
  onBack: () => void;
  onNext: () => void;
  nextLabel: string;
  onLater: () => void;
}) {
  const { stage, index, count, view, card, draft } = props;
  const advanced = card.mode === 'advanced';
  const chosen = draft.scenarios[stage.id];
  return (
    <section aria-labelledby={`setup-stage-${stage.id}`}>
      <h2 id={`setup-stage-${stage.id}`} className={page.sectionTitle}>
        {advanced ? stage.title : `قدم ${num(index + 1)} از ${num(count)}: ${stage.title}`}
      </h2>
      {stage.lead && <p className={page.hint}>{stage.lead}</p>}
      {(advanced || stage.id === 'pictures') && (
        <p>
          {advanced ? 'توان این رایانه' : 'این رایانه'}: <strong>{view.machine?.title_fa}</strong> — {view.machine?.scenario_fa}
        </p>
      )}
      {stage.scenarios.length > 0 && (
        <fieldset disabled={card.preparing} className={css.choices}>
          <legend>{advanced ? 'روش کار در این بخش' : 'یکی را انتخاب کنید'}</legend>
          {stage.scenarios.map((s) => (
            <label key={s.id} className={page.box} style={{ display: 'block' }}>
              <input
                type="radio"
                name={`scenario-${stage.id}`}
                value={s.id}
                checked={chosen === s.id}
                onChange={() => props.onScenario(stage, s.id)}
              />{' '}
              <strong>{s.title}</strong>
              {s.recommended && (
                <>
                  {' '}
                  <span className={`${page.badge} ${page.badgeOk}`}>برای این رایانه پیشنهاد می‌شود</span>
                </>
              )}
              <dl className={css.facts}>
                <Fact label="برای چه کسی" text={s.for_whom} />
                <Fact label="چه می‌کند" text={s.does} />
                <Fact label="نیاز" text={s.needs} />
                <Fact label="هزینه" text={s.cost} />
                <Fact label="دانلود" text={s.download} />
                <dt>تغییر در آینده</dt>
                <dd>
                  {s.later}
                  {card.signedIn && s.where?.route && s.where.route !== '/setup' && (
                    <>
                      {' '}
                      <PlaceLink where={s.where} signedIn />
                    </>
                  )}
                </dd>
              </dl>
            </label>
          ))}
        </fieldset>
      )}
      {stage.id === 'images' && <SetupImagesPanel scenario={chosen} ready={props.ready} />}
      {stage.id === 'pictures' && chosen === 'this_pc' && (
        <p className={page.hint}>
          نصب روی این رایانه به اجازهٔ شما نیاز دارد و با دیدن حجم و شرط‌ها انجام می‌شود؛ بعد از ورود، از «تنظیمات ← پیشرفته».
          {props.ready && (
            <>
              {' '}
              <Link to="/setup/advanced#comfy_install">رفتن به نصب</Link>
            </>
          )}
        </p>
      )}
      {view.groups
        .filter((g) => stage.groups.includes(g.id))
        .map((g) => (
          <ItemList key={g.id} title={g.title} items={props.items.filter((i) => i.group === g.id)} card={card} />
        ))}
      <div className={`${page.controls} ${css.actions}`}>
        <Button variant="secondary" disabled={index === 0} onClick={props.onBack}>
          قدم قبل
        </Button>
        <Button onClick={props.onNext}>{props.nextLabel}</Button>
        <Button variant="secondary" onClick={props.onLater}>
          {LATER_LABEL}
        </Button>
      </div>
    </section>
  );
}

function Fact({ label, text }: { label: string; text: string }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{text}</dd>
    </>
  );
}

function ItemList({ title, items, card }: { title: string; items: ChecklistItem[]; card: CardContext }) {
  if (items.length === 0) return null;
  return (
    <section aria-label={title}>
      <h3>{title}</h3>
      <ul className={css.cards}>
        {items.map((item) => (
          <ItemCard key={item.id} item={item} card={card} />
        ))}
      </ul>
    </section>
  );
}

/** A link to an item's or scenario's place; before sign-in only sign-in itself opens. */
function PlaceLink({ where, signedIn }: { where: { route: string; anchor: string | null; label: string }; signedIn: boolean }) {
  if (!isAppRoute(where.route)) return null;
  const text = `رفتن به ${where.label}`;
  const to = where.anchor ? `${where.route}#${where.anchor}` : where.route;
  const open = signedIn || where.route === '/login';
  return (
    <>
      {open ? (
        <Link to={to}>{text}</Link>
      ) : (
        <a role="link" aria-disabled="true">
          {text}
        </a>
      )}
      {!signedIn && where.route !== '/login' && where.route !== '/setup' && ' (پس از ورود)'}
    </>
  );
}

function ItemCard({ item, card }: { item: ChecklistItem; card: CardContext }) {
  const status = shownStatus(item, card.signedIn);
  const feature = card.featureOf(item);
  const labels = factLabels[card.mode];
  const required = item.kind === 'required';
  const unavailable = status === 'unavailable';
  const failure = card.failures[item.id];
  return (
    <li id={item.id} data-status={status} className={page.box}>
      <label>
        <input
          type="checkbox"
          checked={required || (!unavailable && isTicked(item, card.choices))}
          disabled={required || unavailable || card.preparing}
          onChange={(e) => card.tick(item, e.target.checked)}
        />{' '}
        <strong id={`setup-${item.id}`}>{item.title}</strong> <span className={page.badge}>{kindLabels[item.kind] ?? item.kind}</span>{' '}
        <span className={status === 'done' ? page.badgeOk : page.badge}>{statusBadges[status] ?? status}</span>
        {item.new && <span className={page.badgeWarn}>تازه</span>}
      </label>
      <dl className={css.facts}>
        <Fact label={labels[0]} text={item.what} />
        <Fact label={labels[1]} text={item.on} />
        <Fact label={labels[2]} text={item.off} />
        <dt>{labels[3]}</dt>
        <dd>
          {item.later}
          {item.where?.route && item.where.route !== '/setup' && (
            <>
              {' '}
              <PlaceLink where={item.where} signedIn={card.signedIn} />
            </>
          )}
        </dd>
      </dl>
      {unavailable && (
        <p className={page.hint}>
          {feature
            ? (feature.verdict ? verdictReasonText(feature.verdict) : '') || 'این رایانه برای این کار کافی نیست.'
            : 'این رایانه کارت گرافیک مناسب این کار را ندارد؛ سناریوی ابری را انتخاب کنید.'}
        </p>
      )}
      {!unavailable && feature && typeof feature.missing_bytes === 'number' && feature.missing_bytes > 0 && (
        <p className={page.hint}>دانلود یک‌بارهٔ مانده: {formatSize(feature.missing_bytes)}</p>
      )}
      {feature?.state === 'installing' && (
        <div>
          <progress
            value={feature.progress?.done ?? 0}
            max={feature.progress?.total || 1}
            aria-label={`پیشرفت ${item.title}`}
          />
          <p>
            {formatSize(feature.progress?.done ?? 0)} از {formatSize(feature.progress?.total ?? 0)}؛ در پس‌زمینه ادامه دارد.
          </p>
        </div>
      )}
      {failure !== undefined ? (
        <p role="alert" className={page.error}>
          {errorText(codeError(failure))}
        </p>
      ) : (
        status === 'todo' &&
        item.reason && <p className={page.hint}>{errorText(codeError(item.reason))}</p>
      )}
      {item.id === 'mcp' && <McpLines card={card} />}
    </li>
  );
}

function McpLines({ card }: { card: CardContext }) {
  const path = card.mcpPath;
  if (!path) {
    return (
      <p className={page.hint}>
        برنامهٔ اتصال دستیار (ondrix) کنار این نسخهٔ استودیو پیدا نشد. در نسخهٔ نصب‌شده کنار برنامه است؛ استودیو را دوباره نصب کنید.
      </p>
    );
  }
  return (
    <div>
      <p>
        برنامهٔ اتصال دستیار روی این رایانه: <Ltr path>{path}</Ltr>
      </p>
      {connectionLines(path).map(({ name, line }) => (
        <div key={name} className={css.line}>
          <span>{name}</span>
          <code dir="ltr" tabIndex={0} aria-label={`فرمان اتصال ${name}`}>
            {line}
          </code>
          <Button variant="secondary" onClick={() => card.copy(name, line)}>
            {card.copied === name ? 'کپی شد' : 'کپی'}
          </Button>
        </div>
      ))}
    </div>
  );
}
