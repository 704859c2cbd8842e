// The assistant on a page of its own: a request becomes a plan, the plan runs with the person's
// confirmation, and each conversation keeps a short history of requests and outcomes.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { StepArgs } from '../../assistant/StepArgs';
import { CANCELLED_TEXT, LongWaitNote } from '../../assistant/LongWaitNote';
import { notifyAssistantChanged } from '../../assistant/pageContext';
import { wroteSomething } from '../../assistant/plan';
import { SiteFactsSheet } from '../../assistant/SiteFactsSheet';
import { useApp } from '../../core/AppProvider';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import page from '../../style/page.module.css';
import { BeforeStartCheck } from '../../widgets/BeforeStartCheck';
import { useElapsedSeconds } from '../../widgets/elapsed';
import { toPersianDigits } from '../../widgets/format';
import { isolateLatinRuns } from '../../widgets/isolate';
import { WhyHint } from '../../widgets/WhyHint';
import {
  allStepsPending,
  answersFor,
  ASSISTANT_SUGGESTIONS,
  codePoints,
  firstWaitingStep,
  formatPlanDuration,
  planSummaryLine,
  REQUEST_CHAR_LIMIT,
  STEP_STATE_LABELS,
  type ChatMessage,
  type PagePlan,
} from './planText';
import styles from './AssistantPage.module.css';
import { StepResultView } from './StepResultView';

type Busy = '' | 'plan' | 'run';

export function AssistantPage() {
  const { selectedBrand } = useApp();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const sessionId = params.get('session') || (selectedBrand ? `brand-${selectedBrand.id}` : '');
  const [history, setHistory] = useState<ChatMessage[]>([]);
  const [request, setRequest] = useState(() => params.get('ask') ?? '');
  const [lastRequest, setLastRequest] = useState('');
  const [plan, setPlan] = useState<PagePlan | null>(null);
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<Busy>('');
  const [allowed, setAllowed] = useState<boolean | null>(null);
  // Counts the plans made on this page; the before-start check is asked afresh for each one.
  const [planRound, setPlanRound] = useState(0);
  const [error, setError] = useState('');
  const generation = useRef(0);
  const seconds = useElapsedSeconds(busy !== '');

  useEffect(() => {
    generation.current += 1;
    const gen = generation.current;
    setPlan(null);
    setError('');
    setHistory([]);
    if (!sessionId) return;
    callCommand('get_chat', { sessionId }).then(
      (messages) => {
        if (gen === generation.current && Array.isArray(messages)) setHistory(messages);
      },
      () => {},
    );
  }, [sessionId]);

  const addHistory = (...messages: ChatMessage[]) => {
    setHistory((before) => {
      const next = [...before, ...messages];
      if (sessionId) callCommand('save_chat', { sessionId, messages: next }).catch(() => {});
      return next;
    });
  };

  const makePlan = async (text: string, answers: { question: string; answer: string }[]) => {
    if (busy) return;
    const gen = generation.current;
    setBusy('plan');
    setError('');
    if (plan) callCommand('assistant_discard', { planId: plan.plan_id }).catch(() => {});
    try {
      const answered = await callCommand('assistant_plan', { request: text, answers });
      if (gen !== generation.current) return;
      setPlan(answered);
      setLastRequest(text);
      setChosen({});
      setAllowed(null);
      setPlanRound((n) => n + 1);
      if (answers.length === 0)
        addHistory({ role: 'user', content: text }, { role: 'assistant', content: answered.intent });
    } catch (e) {
      if (gen === generation.current) setError(errorText(e));
    } finally {
      if (gen === generation.current) setBusy('');
    }
  };

  const runPlan = async (confirm: string | null, selection?: string[]) => {
    if (!plan || busy) return;
    const gen = generation.current;
    setBusy('run');
    setError('');
    try {
      const answered = await callCommand('assistant_execute', {
        planId: plan.plan_id,
        confirm,
        ...(selection ? { selection } : {}),
      });
      if (gen !== generation.current) return;
      setPlan(answered);
      if (wroteSomething(answered)) notifyAssistantChanged();
      if (answered.finished || firstWaitingStep(answered))
        addHistory({ role: 'assistant', content: planSummaryLine(answered) });
    } catch (e) {
      if (gen === generation.current) setError(errorText(e));
    } finally {
      if (gen === generation.current) setBusy('');
    }
  };

  const stopPlan = () => {
    if (!plan) return;
    callCommand('assistant_discard', { planId: plan.plan_id }).catch(() => {});
    addHistory({ role: 'assistant', content: `${plan.intent} — متوقف شد.` });
    setPlan(null);
  };

  const cancelWait = () => {
    generation.current += 1;
    setBusy('');
    setError(CANCELLED_TEXT);
  };

  if (!selectedBrand) {
    return (
      <section>
        <p>ابتدا برندی را که برایش کار می‌کنید انتخاب کنید.</p>
        <button type="button" onClick={() => navigate('/brand-select')}>
          انتخاب برند
        </button>
      </section>
    );
  }

  const trimmed = request.trim();
  const count = codePoints(request);
  const over = count > REQUEST_CHAR_LIMIT;
  const submit = () => {
    if (!trimmed || codePoints(trimmed) > REQUEST_CHAR_LIMIT || busy) return;
    setRequest('');
    void makePlan(trimmed, []);
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
    }
  };

  const waiting = plan ? firstWaitingStep(plan) : undefined;
  const everyAnswered = !!plan && plan.questions.every((q) => chosen[q.id] !== undefined);
  const blocked = !!plan?.work && !plan.finished && allowed === false;
  const showRun = !!plan && plan.questions.length === 0 && plan.steps.length > 0 && allStepsPending(plan);
  const showConfirm = waiting?.state === 'awaiting_confirmation';
  const anyFailed = !!plan && plan.steps.some((s) => s.state === 'failed');

  return (
    <div className={`${page.page} ${page.controls}`}>
      <header className={page.row}>
        <button type="button" className={page.secondary} onClick={() => navigate('/dashboard')}>
          بازگشت به خانه
        </button>
        <h1 className={page.title}>دستیار</h1>
        <p className={page.hint}>{selectedBrand.name}</p>
      </header>

      <section aria-labelledby="assistant-request">
        <h2 id="assistant-request">چه کاری انجام شود؟</h2>
        <p>
          دستیار از درخواست شما یک برنامه می‌سازد: خواندن قالب‌ها و طرح‌ها، نوشتن متن و کپشن، ساخت تصویر نهایی، و با تأیید
          شما افزودن به صف یا اجرای دسته. همه روی همین رایانه انجام می‌شود و ارسال به پلمورا همیشه با خود شماست.
        </p>
        <label>
          درخواست شما
          <textarea
            rows={3}
            dir="auto"
            value={request}
            aria-invalid={over || undefined}
            onChange={(e) => setRequest(e.target.value)}
            onKeyDown={onKey}
          />
        </label>
        <p className={over ? page.error : undefined}>
          {`${toPersianDigits(String(count))} از ${toPersianDigits(String(REQUEST_CHAR_LIMIT))} نویسه. Enter برای ساخت برنامه، Shift+Enter برای سطر تازه.`}
        </p>
        <button
          type="button"
          className={page.primary}
          disabled={!trimmed || over || busy !== ''}
          aria-describedby={!busy && (over || !trimmed) ? 'assistant-request-why' : undefined}
          onClick={submit}
        >
          {busy === 'plan' ? 'دستیار در حال برنامه‌ریزی است...' : 'ساخت برنامه'}
        </button>
        <WhyHint id="assistant-request-why" when={!busy && (over || !trimmed)}>
          {over ? 'درخواست را کوتاه‌تر کنید.' : 'اول بنویسید چه کاری انجام شود.'}
        </WhyHint>
        {history.length === 0 && !plan && (
          <div role="group" aria-label="پیشنهاد‌ها">
            {ASSISTANT_SUGGESTIONS.map((s) => (
              <button key={s} type="button" onClick={() => setRequest(s)}>
                {s}
              </button>
            ))}
          </div>
        )}
      </section>

      {busy === 'plan' && <LongWaitNote phase="plan" seconds={seconds} onCancel={cancelWait} />}
      {error && <p role="alert">{error}</p>}

      {plan && (
        <section aria-labelledby="assistant-plan" className={page.box}>
          <h2 id="assistant-plan">{isolateLatinRuns(plan.intent)}</h2>
          <p>درخواست: {isolateLatinRuns(lastRequest)}</p>
          {plan.assumptions.length > 0 && (
            <>
              <h3>فرض‌های دستیار</h3>
              <ul>
                {plan.assumptions.map((a, i) => (
                  <li key={i}>{isolateLatinRuns(a)}</li>
                ))}
              </ul>
            </>
          )}
          {plan.questions.length > 0 && (
            <>
              <h3>پیش از اجرا پاسخ دهید</h3>
              {plan.questions.map((q) => (
                <fieldset key={q.id}>
                  <legend>{isolateLatinRuns(q.text)}</legend>
                  {q.options.map((option, i) => (
                    <label key={option}>
                      <input
                        type="radio"
                        name={`plan-question-${q.id}`}
                        checked={chosen[q.id] === option}
                        onChange={() => setChosen((c) => ({ ...c, [q.id]: option }))}
                      />
                      {i === 0 ? `${isolateLatinRuns(option)} (پیشنهاد دستیار)` : isolateLatinRuns(option)}
                    </label>
                  ))}
                </fieldset>
              ))}
              <button
                type="button"
                disabled={!everyAnswered || busy !== ''}
                onClick={() => void makePlan(lastRequest, answersFor(plan.questions, chosen))}
              >
                ساخت دوبارهٔ برنامه با پاسخ‌ها
              </button>
            </>
          )}
          {plan.steps.length > 0 && (
            <>
              <h3>{`گام‌ها (حدود ${formatPlanDuration(plan.est_seconds ?? 0)}، روی همین رایانه)`}</h3>
              <ol className="fa-steps" style={{ paddingInlineStart: '1.5rem' }}>
                {plan.steps.map((step) => (
                  <li
                    key={step.id}
                    data-state={step.state}
                    className={[
                      styles.step,
                      step.state === 'awaiting_confirmation' ? styles.stepWaiting : step.state === 'failed' ? styles.stepFailed : '',
                    ]
                      .filter(Boolean)
                      .join(' ')}
                  >
                    <span>{step.label_fa}</span>
                    {step.needs_confirmation && (
                      <>
                        {' '}
                        <span className={`${page.badge} ${page.badgeWarn}`}>نیاز به تأیید شما</span>
                      </>
                    )}
                    {STEP_STATE_LABELS[step.state] && <span> {STEP_STATE_LABELS[step.state]}</span>}
                    {step.state === 'done' && <StepResultView result={step.result} />}
                    {step.state === 'failed' && step.error != null && <p className={page.error}>{errorText(step.error)}</p>}
                    {step.state === 'awaiting_review' && (
                      <SiteFactsSheet
                        rows={step.rows ?? []}
                        busy={busy !== ''}
                        onApply={(ids) => void runPlan(step.id, ids)}
                        onCancel={stopPlan}
                      />
                    )}
                  </li>
                ))}
              </ol>
            </>
          )}
          {plan.work && !plan.finished && (
            <BeforeStartCheck key={planRound} kind={plan.work.kind} units={plan.work.units} onAnswer={(a) => setAllowed(a)} />
          )}
          {showConfirm && waiting && <StepArgs args={waiting.args} steps={plan.steps} />}
          <div>
            {showRun && (
              <button
                type="button"
                className={page.primary}
                disabled={busy !== '' || blocked}
                aria-describedby={blocked ? 'assistant-blocked' : undefined}
                onClick={() => void runPlan(null)}
              >
                {busy === 'run' ? 'در حال اجرا...' : 'اجرای برنامه'}
              </button>
            )}
            {showConfirm && waiting && (
              <button
                type="button"
                className={page.primary}
                disabled={busy !== '' || blocked}
                aria-describedby={blocked ? 'assistant-blocked' : undefined}
                onClick={() => void runPlan(waiting.id)}
              >
                {busy === 'run' ? 'در حال اجرا...' : `تأیید و اجرای «${waiting.label_fa}»`}
              </button>
            )}
            <WhyHint id="assistant-blocked" when={blocked}>
              این برنامه الان نمی‌تواند شروع شود؛ دلیلش در «پیش از شروع» بالاست.
            </WhyHint>
            {!plan.finished && (
              <button type="button" disabled={busy !== ''} onClick={stopPlan}>
                توقف برنامه
              </button>
            )}
          </div>
          {busy === 'run' && <LongWaitNote phase="run" seconds={seconds} onCancel={cancelWait} />}
          {plan.finished && plan.steps.length > 0 && !anyFailed && <p role="status">برنامه کامل اجرا شد.</p>}
        </section>
      )}

      {history.length > 0 && (
        <section aria-labelledby="assistant-history">
          <h2 id="assistant-history">کار‌های پیشین</h2>
          <ul>
            {history.map((m, i) => (
              <li key={i}>
                {m.role === 'user' ? 'شما:' : 'دستیار:'} {isolateLatinRuns(m.content)}
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
