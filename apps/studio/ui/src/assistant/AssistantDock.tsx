// The assistant's side panel beside every framed page: the secretary, and the command tab that
// turns a request into a plan, runs it, performs its page steps on the page and can undo them.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { callCommand } from '../core/bridge';
import { errorText } from '../core/errors';
import { setPetMood } from '../scene/mood';
import look from '../style/page.module.css';
import { useElapsedSeconds } from '../widgets/elapsed';
import { flashElement } from '../widgets/hooks';
import { isolateLatinRuns } from '../widgets/isolate';
import { SecretaryPanel } from '../widgets/SecretaryPanel';
import { CANCELLED_TEXT, LongWaitNote } from './LongWaitNote';
import { notifyAssistantChanged, notifyAssistantRunEnded, pageSnapshot, useCurrentPageContext, type PageContextRecord } from './pageContext';
import {
  changedProjects,
  resultSummary,
  STEP_BADGES,
  stepLabel,
  wroteSomething,
  type AssistantPlan,
  type PlanStep,
} from './plan';
import { SiteFactsSheet } from './SiteFactsSheet';
import { StepArgs } from './StepArgs';

export type DockTab = 'secretary' | 'command';

export const MAX_REQUEST_CHARS = 1000;
export const PAGE_PASSES = 40;
export const PAGE_PASS_MS = 450;
const FILL_FLASH_DELAY_MS = 50;
const THINK_MS = 60_000;
const HELLO_MS = 500;

export const STOPPED_TEXT = 'متوقف شد؛ هر وقت خواستید «ادامه» را بزنید.';

type Phase = 'idle' | 'plan' | 'run';
interface UndoEntry {
  fieldId: string;
  previous: string;
  elementId?: string;
}
/** What the page answered to a page step: done, refused with a text, or refused. */
type PageOutcome = true | string | false;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Scrolls the element with this id to the middle of the view and flashes it. */
export function flashById(elementId: string | undefined): void {
  if (!elementId) return;
  const element = document.getElementById(elementId);
  if (!element) return;
  element.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
  flashElement(element);
}

async function performPageStep(step: PlanStep, page: PageContextRecord | null, remember: (e: UndoEntry) => void): Promise<PageOutcome> {
  const action = step.action;
  if (!page || !action) return false;
  if (action.kind === 'fill') {
    const field = page.fields?.find((f) => f.id === action.field);
    if (!field || !page.fill) return false;
    const previous = field.value;
    if (page.fill(field.id, action.value) !== true) return false;
    remember({ fieldId: field.id, previous, elementId: field.elementId });
    setTimeout(() => flashById(field.elementId), FILL_FLASH_DELAY_MS);
    return true;
  }
  const found = page.actions?.find((a) => a.id === action.action);
  if (!found || !page.press) return false;
  try {
    const answer = await page.press(found.id);
    if (answer === true) return true;
    return typeof answer === 'string' && answer !== '' ? answer : false;
  } catch {
    return false;
  }
}

function factsOf(plan: AssistantPlan) {
  const found = plan.steps.find((s) => s.result?.kind === 'site_facts')?.result;
  const v = found?.kind === 'site_facts' ? found.view : null;
  return {
    pages: v?.pages ?? [],
    logo: v?.logo ?? null,
    logoPreview: v?.logo_preview ?? null,
    colors: v?.colors ?? [],
    skipped: v?.skipped.length ?? 0,
  };
}

function CommandTab() {
  const currentPage = useCurrentPageContext();
  const [request, setRequest] = useState('');
  const [plan, setPlan] = useState<AssistantPlan | null>(null);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [stopped, setStopped] = useState(false);
  const [undo, setUndo] = useState<UndoEntry[]>([]);
  const [pageMessages, setPageMessages] = useState<Record<string, string>>({});
  const generation = useRef(0);
  const stopRequested = useRef(false);
  const seconds = useElapsedSeconds(phase !== 'idle');

  const busy = phase !== 'idle';
  const started = useRef(false);
  useEffect(() => {
    if (busy) {
      started.current = true;
      setPetMood('think', THINK_MS);
    } else if (started.current) {
      setPetMood('hello', HELLO_MS);
    }
  }, [busy]);

  const page = currentPage();
  const firstField = page?.fields?.[0];

  const makePlan = async (withAnswers: boolean) => {
    const gen = generation.current;
    setPhase('plan');
    setError('');
    setNotice('');
    try {
      const given = withAnswers ? Object.entries(answers).map(([question, answer]) => ({ question, answer })) : [];
      const answered = await callCommand('assistant_plan', {
        request,
        answers: given,
        page: pageSnapshot(currentPage()),
      });
      if (gen !== generation.current) return;
      setPlan(answered);
      setUndo([]);
      setPageMessages({});
    } catch (e) {
      if (gen === generation.current) setError(errorText(e));
    } finally {
      if (gen === generation.current) setPhase('idle');
    }
  };

  const run = async (confirm: string | null, selection?: string[]) => {
    if (!plan) return;
    const gen = generation.current;
    const planId = plan.plan_id;
    setPhase('run');
    setError('');
    setNotice('');
    stopRequested.current = false;
    setStopped(false);
    // The latest answer of this run: at its end, the projects its steps changed are read again.
    let last: AssistantPlan | null = null;
    const keep = (answered: AssistantPlan) => {
      last = answered;
      setPlan(answered);
      if (wroteSomething(answered)) notifyAssistantChanged();
    };
    try {
      let answered = await callCommand('assistant_execute', {
        planId,
        confirm,
        pageDone: null,
        pageFailed: null,
        ...(selection ? { selection } : {}),
      });
      if (gen !== generation.current) return;
      keep(answered);
      for (let pass = 0; pass < PAGE_PASSES; pass++) {
        const step = answered.steps.find((s) => s.state === 'page');
        if (!step || stopRequested.current) break;
        await sleep(PAGE_PASS_MS);
        if (stopRequested.current || gen !== generation.current) break;
        const outcome = await performPageStep(step, currentPage(), (entry) => setUndo((u) => [...u, entry]));
        if (gen !== generation.current) return;
        if (typeof outcome === 'string') setPageMessages((m) => ({ ...m, [step.id]: outcome }));
        answered = await callCommand('assistant_execute', {
          planId,
          confirm: null,
          pageDone: outcome === true ? step.id : null,
          pageFailed: outcome === true ? null : step.id,
        });
        if (gen !== generation.current) return;
        keep(answered);
      }
    } catch (e) {
      if (gen === generation.current) setError(errorText(e));
    } finally {
      if (gen === generation.current) {
        setPhase('idle');
        if (stopRequested.current) setStopped(true);
      }
      const changed = last ? changedProjects(last) : [];
      if (changed.length > 0) notifyAssistantRunEnded(changed);
    }
  };

  const cancel = () => {
    generation.current += 1;
    setPhase('idle');
    setNotice(CANCELLED_TEXT);
  };

  const reject = () => {
    if (plan) callCommand('assistant_discard', { planId: plan.plan_id }).catch(() => {});
    setPlan(null);
    setUndo([]);
    setStopped(false);
  };

  const undoLast = () => {
    const last = undo[undo.length - 1];
    const ctx = currentPage();
    if (!last || !ctx?.fill) return;
    if (ctx.fill(last.fieldId, last.previous) !== true) return;
    setUndo((u) => u.slice(0, -1));
    flashById(last.elementId);
  };

  const trimmed = request.trim();
  const confirmStep = plan?.steps.find((s) => s.state === 'awaiting_confirmation');
  const reviewStep = plan?.steps.find((s) => s.state === 'awaiting_review' && (s.rows?.length ?? 0) > 0);
  const canRun =
    !!plan &&
    plan.questions.length === 0 &&
    !plan.finished &&
    !plan.steps.some((s) => s.state === 'awaiting_confirmation' || s.state === 'awaiting_review');
  const moved = !!plan && plan.steps.some((s) => s.state !== 'pending');
  const facts = plan && reviewStep ? factsOf(plan) : null;

  return (
    <div className={look.controls}>
      <p>
        {page
          ? `روی صفحهٔ «${page.title}» هستید؛ دستیار فیلد‌ها و کار‌های همین صفحه را می‌شناسد.`
          : 'دستیار داده‌های برند، قالب‌ها، پوشه‌ها و صف را می‌شناسد.'}
      </p>
      <label>
        چه کاری انجام شود؟
        <textarea
          rows={3}
          maxLength={MAX_REQUEST_CHARS}
          value={request}
          placeholder={
            firstField ? `مثلاً: ${firstField.label} را برای مانتوی کتان تابستانه بنویس` : 'مثلاً: برای این عکس‌ها پست بساز'
          }
          onChange={(e) => setRequest(e.target.value.slice(0, MAX_REQUEST_CHARS))}
        />
      </label>
      <button type="button" className={look.primary} disabled={busy || !trimmed} onClick={() => void makePlan(false)}>
        {phase === 'plan' ? 'در حال برنامه‌ریزی...' : 'ساخت برنامه'}
      </button>
      {!trimmed && <p>اول بنویسید چه کاری انجام شود.</p>}
      {busy && <LongWaitNote phase={phase} seconds={seconds} onCancel={cancel} />}
      {error && <p role="alert">{error}</p>}
      {notice && <p role="status">{notice}</p>}
      {plan && (
        <section aria-label="برنامهٔ دستیار">
          <h3>برنامهٔ دستیار</h3>
          {plan.intent && <p>{isolateLatinRuns(plan.intent)}</p>}
          {plan.assumptions.length > 0 && (
            <ul>
              {plan.assumptions.map((a, i) => (
                <li key={i}>{isolateLatinRuns(a)}</li>
              ))}
            </ul>
          )}
          {plan.questions.length > 0 && (
            <div>
              {plan.questions.map((q) => (
                <fieldset key={q.id}>
                  <legend>{isolateLatinRuns(q.text)}</legend>
                  {q.options.map((option) => (
                    <label key={option}>
                      <input
                        type="radio"
                        name={`question-${q.id}`}
                        checked={answers[q.text] === option}
                        onChange={() => setAnswers((a) => ({ ...a, [q.text]: option }))}
                      />
                      {isolateLatinRuns(option)}
                    </label>
                  ))}
                </fieldset>
              ))}
              <button type="button" disabled={busy} onClick={() => void makePlan(true)}>
                پاسخ و برنامهٔ تازه
              </button>
            </div>
          )}
          <ol className="fa-steps" style={{ paddingInlineStart: '1.5rem' }}>
            {plan.steps.map((step) => {
              const summary = step.state === 'done' ? resultSummary(step.result) : '';
              const failure =
                step.state === 'failed' ? pageMessages[step.id] || (step.error ? errorText(step.error) : '') : '';
              return (
                <li key={step.id}>
                  <span>{stepLabel(step, page)}</span> <span>{STEP_BADGES[step.state] ?? step.state}</span>
                  {summary && <p>{summary}</p>}
                  {failure && <p>{failure}</p>}
                </li>
              );
            })}
          </ol>
          {reviewStep && facts && (
            <SiteFactsSheet
              rows={reviewStep.rows ?? []}
              pages={facts.pages}
              logo={facts.logo}
              logoPreview={facts.logoPreview}
              colors={facts.colors}
              skipped={facts.skipped}
              busy={busy}
              onApply={(ids) => void run(reviewStep.id, ids)}
              onCancel={reject}
            />
          )}
          {confirmStep && <StepArgs args={confirmStep.args} steps={plan.steps} />}
          <div className={look.row}>
            {canRun && (
              <button type="button" className={look.primary} disabled={busy} onClick={() => void run(null)}>
                {moved ? 'ادامه' : 'اجرا'}
              </button>
            )}
            {confirmStep && (
              <button type="button" className={look.primary} disabled={busy} onClick={() => void run(confirmStep.id)}>
                {`تأیید «${confirmStep.label_fa}»`}
              </button>
            )}
            {phase === 'run' && (
              <button type="button" onClick={() => (stopRequested.current = true)}>
                توقف
              </button>
            )}
            {undo.length > 0 && (
              <button type="button" className={look.secondary} disabled={busy} onClick={undoLast}>
                برگرداندن آخرین تغییر
              </button>
            )}
            <button type="button" className={look.secondary} disabled={phase === 'run'} onClick={reject}>
              رد برنامه
            </button>
          </div>
          {stopped && <p role="status">{STOPPED_TEXT}</p>}
          {plan.finished && <p>برنامه تمام شد.</p>}
        </section>
      )}
    </div>
  );
}

const TABS: { id: DockTab; label: string }[] = [
  { id: 'secretary', label: 'منشی' },
  { id: 'command', label: 'دستور' },
];

export function AssistantDock({
  open,
  onClose,
  tab,
  onTabChange,
}: {
  open: boolean;
  onClose: () => void;
  tab?: DockTab;
  onTabChange?: (tab: DockTab) => void;
}) {
  const navigate = useNavigate();
  const [ownTab, setOwnTab] = useState<DockTab>('command');
  const current = tab ?? ownTab;
  const tabRefs = useRef<Record<DockTab, HTMLButtonElement | null>>({ secretary: null, command: null });
  if (!open) return null;
  const choose = (next: DockTab) => {
    setOwnTab(next);
    onTabChange?.(next);
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next: DockTab = current === 'secretary' ? 'command' : 'secretary';
    choose(next);
    tabRefs.current[next]?.focus();
  };
  return (
    <aside aria-label="دستیار">
      <header className={look.row}>
        <h2>✦ دستیار</h2>
        <button
          type="button"
          className={look.secondary}
          onClick={() => {
            onClose();
            navigate('/assistant');
          }}
        >
          باز کردن صفحهٔ کامل
        </button>
        <button type="button" className={look.secondary} aria-label="بستن دستیار" onClick={onClose}>
          بستن
        </button>
      </header>
      <div role="tablist" aria-label="بخش‌های دستیار" className={look.row} onKeyDown={onKey}>
        {TABS.map((t) => (
          <button
            key={t.id}
            ref={(el) => {
              tabRefs.current[t.id] = el;
            }}
            type="button"
            className={current === t.id ? look.primary : look.secondary}
            role="tab"
            id={`assistant-tab-${t.id}`}
            aria-selected={current === t.id}
            aria-controls={`assistant-panel-${t.id}`}
            tabIndex={current === t.id ? 0 : -1}
            onClick={() => choose(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {current === 'secretary' && (
        <div role="tabpanel" id="assistant-panel-secretary" aria-labelledby="assistant-tab-secretary">
          <SecretaryPanel />
        </div>
      )}
      {/* The command tab keeps its request and plan while the secretary is shown. */}
      <div
        role="tabpanel"
        id="assistant-panel-command"
        aria-labelledby="assistant-tab-command"
        hidden={current !== 'command'}
      >
        <CommandTab />
      </div>
    </aside>
  );
}
