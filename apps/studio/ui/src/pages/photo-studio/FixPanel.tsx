// Fixing a made picture: the person marks what is wrong and says it in words, models diagnose it
// (asking first when it is unclear), the plan is shown with its cost, and on the person's word the
// picture is made again by that one change; then the two pictures are compared and judged, and the
// verdict is remembered for the brand's later fixes. A plan the assistant kept for the session is
// offered here too.
import { useState } from 'react';
import { assetUrl, callCommand } from '../../core/bridge';
import type { Proposal2 } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useLoad } from '../../core/useLoad';
import { useAction } from '../../core/useAction';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { codePointCount } from '../../widgets/codePoints';
import { fixCostNote } from './fixCost';
import { actionLabels, FEEDBACK_MAX, isFixAction, readFixPlan, remakeFromPlan, remakeStages, whyRemakeWaits, type FixPlan, type Placement } from './fix';
import { isValidMark, type Mark } from './marks';
import { FixMemoryList } from './FixMemoryList';
import { MarkCanvas } from './MarkCanvas';
import { pictureUrl, PROMPT_MAX, type Picture, type SingleResult } from './studio';

export interface FixPanelProps {
  result: SingleResult;
  brandColor: string;
  /** A photo job runs: nothing new starts. */
  busy: boolean;
  /** The remake job started: the page follows its stages. */
  onRemake: (jobId: string, stages: string[]) => void;
}


const DEFAULT_PLACEMENT: Placement = { x: 0.5, lift: 0.04, scale: 0.85, shadow: true };

export function FixPanel({ result, brandColor, busy, onRemake }: FixPanelProps) {
  const [open, setOpen] = useState(false);
  const [marks, setMarks] = useState<Mark[]>([]);
  const [note, setNote] = useState('');
  const [consent, setConsent] = useState(false);
  const [plan, setPlan] = useState<FixPlan | null>(null);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [error, setError] = useState('');
  const [color, setColor] = useState(brandColor);
  const [placement, setPlacement] = useState<Placement>(DEFAULT_PLACEMENT);
  const [recutConsent, setRecutConsent] = useState(false);
  const [before, setBefore] = useState<{ attempt: number; picture: Picture } | null>(null);
  const [feedback, setFeedback] = useState('');
  const [judged, setJudged] = useState<string>('');
  const [proposal, setProposal] = useState<Proposal2 | null>(null);

  const sessionId = result.session_id;

  useLoad(() => callCommand('photo_fix_proposal_read', { sessionId }), [sessionId], {
    enabled: !!sessionId,
    done: (p) => setProposal(p && readFixPlan(p.diagnosis) ? p : null),
  });

  // One step at a time; a step hands back what to show of its answer, applied only while the panel is open.
  const step = useAction(
    (work: () => Promise<(() => void) | void>) => {
      setError('');
      return work();
    },
    { done: (show) => show?.(), failed: (e) => setError(errorText(e)) },
  );
  const working = step.busy;

  const compared = before !== null && result.attempt !== before.attempt;

  const diagnose = (withAnswers: { question: string; answer: string }[]) =>
    step.run(async () => {
      const request = { session_id: sessionId, attempt: result.attempt, marks, answers: withAnswers, note, consent };
      const read = readFixPlan(await callCommand('photo_fix_plan', { request }));
      return () => {
        if (!read) setError('پاسخ تشخیص خوانا نبود؛ دوباره امتحان کنید.');
        setPlan(read);
        setAnswers(Object.fromEntries((read?.questions ?? []).map((q) => [q.id, q.options[0] ?? ''])));
      };
    });

  const answerQuestions = () => {
    if (!plan) return;
    void diagnose(plan.questions.map((q) => ({ question: q.text, answer: answers[q.id] ?? '' })));
  };

  const choices = { marks, note, color, placement, consent: recutConsent };
  const waits = plan && plan.questions.length === 0 ? whyRemakeWaits(plan, choices) : null;

  const remake = async () => {
    if (!plan || waits !== null) return;
    await step.run(async () => {
      const request = remakeFromPlan(plan, choices);
      if (!request) return;
      const id = await callCommand('photo_remake_start', { request });
      return () => {
        setBefore({ attempt: result.attempt, picture: result.output });
        setJudged('');
        setFeedback('');
        onRemake(id, remakeStages(plan.action));
      };
    });
  };

  const judge = (outcome: 'kept' | 'rejected') =>
    step.run(async () => {
      await callCommand('photo_attempt_outcome', { sessionId, attempt: result.attempt, outcome, feedback });
      return () => {
        setJudged(outcome === 'kept' ? 'ثبت شد: این اصلاح جواب داد و برای اصلاح‌های بعدی یادآوری می‌شود.' : 'ثبت شد: این اصلاح جواب نداد و دوباره پیشنهاد نمی‌شود.');
        setPlan(null);
        setMarks([]);
        setNote('');
      };
    });

  const useProposal = () => {
    if (!proposal) return;
    setOpen(true);
    // The canvas draws boxes and pins; a brush stroke of the assistant's is left out.
    setMarks(proposal.marks.filter((m): m is Mark => m.kind !== 'brush' && isValidMark(m)));
    setNote(proposal.note);
    setPlan(readFixPlan(proposal.diagnosis));
    setProposal(null);
  };
  const dismissing = useAction(() => callCommand('photo_fix_proposal_dismiss', { sessionId }), {
    done: () => setProposal(null),
    failed: (e) => setError(errorText(e)),
  });
  const dismissProposal = dismissing.run;

  if (!sessionId) return null;
  const marksOk = marks.every(isValidMark);
  const canDiagnose = !busy && !working && marksOk && codePointCount(note) <= PROMPT_MAX && (marks.length > 0 || note.trim() !== '');

  return (
    <div aria-label="اصلاح تصویر" role="region">
      {proposal && (
        <div className={page.box} role="note" aria-label="پیشنهاد دستیار">
          <p>{`دستیار برای تلاش ${proposal.attempt} اصلاحی پیشنهاد کرده است: ${readFixPlan(proposal.diagnosis)?.diagnosis_fa ?? ''}`}</p>
          <div className={page.controls}>
            <Button onClick={useProposal} disabled={busy}>
              دیدن پیشنهاد
            </Button>
            <Button variant="secondary" onClick={() => void dismissProposal()}>
              کنار گذاشتن پیشنهاد
            </Button>
          </div>
        </div>
      )}

      {before && compared && (
        <div className={page.box} aria-label="مقایسه">
          <h3>پیش و پس از اصلاح</h3>
          <div style={{ display: 'flex', gap: '0.75rem', flexWrap: 'wrap' }}>
            <figure>
              <img src={pictureUrl(assetUrl, before.picture)} alt={`پیش از اصلاح (تلاش ${before.attempt})`} style={{ maxWidth: '18rem' }} />
              <figcaption>{`پیش (تلاش ${before.attempt})`}</figcaption>
            </figure>
            <figure>
              <img src={pictureUrl(assetUrl, result.output)} alt={`پس از اصلاح (تلاش ${result.attempt})`} style={{ maxWidth: '18rem' }} />
              <figcaption>{`پس (تلاش ${result.attempt})`}</figcaption>
            </figure>
          </div>
          {judged ? (
            <p role="status">{judged}</p>
          ) : (
            (
              <>
                <label>
                  {`چند کلمه دربارهٔ نتیجه (اختیاری، تا ${FEEDBACK_MAX} نویسه)`}
                  <textarea rows={2} value={feedback} onChange={(e) => codePointCount(e.target.value) <= FEEDBACK_MAX && setFeedback(e.target.value)} />
                </label>
                <div className={page.controls}>
                  <Button onClick={() => void judge('kept')} disabled={working}>
                    بهتر شد
                  </Button>
                  <Button variant="secondary" onClick={() => void judge('rejected')} disabled={working}>
                    بهتر نشد
                  </Button>
                </div>
              </>
            )
          )}
        </div>
      )}

      {!open ? (
        <Button variant="secondary" onClick={() => setOpen(true)} disabled={busy}>
          ایراد دارد؟
        </Button>
      ) : (
        <div className={page.box}>
          <h3>کجای عکس ایراد دارد؟</h3>
          <MarkCanvas src={pictureUrl(assetUrl, result.output)} alt={`علامت‌گذاری تلاش ${result.attempt}`} marks={marks} onChange={setMarks} disabled={busy || working} />
          <label>
            دربارهٔ کل عکس (اختیاری)
            <textarea rows={2} value={note} onChange={(e) => setNote(e.target.value)} disabled={busy || working} />
          </label>
          <label>
            <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
            عکس علامت‌خورده برای دیدن ایراد به مدل ابری فرستاده شود (بدون این، فقط مدل همین رایانه آن را می‌بیند)
          </label>
          <Button onClick={() => void diagnose([])} disabled={!canDiagnose} loading={working && !plan}>
            تشخیص ایراد
          </Button>

          {plan && plan.questions.length > 0 && (
            <fieldset>
              <legend>برای اصلاح درست، این را روشن کنید:</legend>
              {plan.questions.map((q) => (
                <div key={q.id} role="radiogroup" aria-label={q.text}>
                  <p>{q.text}</p>
                  {q.options.map((o) => (
                    <label key={o}>
                      <input type="radio" name={q.id} checked={answers[q.id] === o} onChange={() => setAnswers((a) => ({ ...a, [q.id]: o }))} />
                      {o}
                    </label>
                  ))}
                </div>
              ))}
              <Button onClick={answerQuestions} disabled={working || busy}>
                ادامه با این پاسخ‌ها
              </Button>
            </fieldset>
          )}

          {plan && plan.questions.length === 0 && (
            <div aria-label="برنامهٔ اصلاح">
              <h4>{plan.cause_fa ? `ایراد: ${plan.cause_fa}` : 'ایراد'}</h4>
              <p>{plan.diagnosis_fa}</p>
              {plan.playbook_fa && <p className={page.hint}>{plan.playbook_fa}</p>}
              <p>{`راه اصلاح: ${isFixAction(plan.action) ? actionLabels[plan.action] : plan.action}`}</p>
              {plan.why_fa && <p>{plan.why_fa}</p>}
              {plan.expected_fa && <p>{`آنچه عوض می‌شود: ${plan.expected_fa}`}</p>}
              <p className={page.hint}>{fixCostNote(plan.action, plan)}</p>
              {plan.action === 'color' && (
                <label>
                  رنگ پس‌زمینه
                  <input dir="ltr" value={color} onChange={(e) => setColor(e.target.value)} />
                </label>
              )}
              {plan.action === 'recompose' && (
                <label>
                  {`اندازهٔ محصول: ${Math.round(placement.scale * 100)}٪`}
                  <input
                    type="range"
                    min={30}
                    max={100}
                    value={Math.round(placement.scale * 100)}
                    onChange={(e) => setPlacement((p) => ({ ...p, scale: Number(e.target.value) / 100 }))}
                  />
                </label>
              )}
              {plan.action === 'recut' && plan.recut_needs_consent && (
                <label>
                  <input type="checkbox" checked={recutConsent} onChange={(e) => setRecutConsent(e.target.checked)} />
                  عکس محصول برای برش دوباره به سرویس ابری فرستاده شود
                </label>
              )}
              {waits && <p className={page.hint}>{waits}</p>}
              <Button onClick={() => void remake()} disabled={busy || working || waits !== null}>
                ساخت دوباره با این اصلاح
              </Button>
            </div>
          )}
          <FixMemoryList />
        </div>
      )}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
    </div>
  );
}
