// Turns a backdrop wish into a prompt for the chosen image model: the language model writes it, or
// first asks up to three questions. The photo itself is never sent; the person may edit the draft.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../core/bridge';
import { errorText } from '../core/errors';
import { useAlive } from '../core/useAlive';
import { useNativeEvent } from '../core/useNativeEvent';
import page from '../style/page.module.css';
import { Button } from './Button';
import type { ImageTarget, Question, RefinedPrompt } from '../core/commands.gen';

export type { ImageTarget } from '../core/commands.gen';

export type RefineQuestion = Question;

export type RefinedDraft = RefinedPrompt;

/** The "other answer" choice: no option can equal it. */
export const OTHER_ANSWER = '\u0000other';
const OTHER_MAX = 300;
const DRAFT_MAX = 1200;

export function imageTargetLabel(target: ImageTarget | null | undefined): string {
  if (target?.place === 'cloud') return `${target.title} (${target.model})، ابری از «${target.provider}»`;
  if (target?.place === 'this_pc') return `${target.title} روی همین رایانه`;
  return 'هنوز مدل تصویری انتخاب نشده؛ متن با قواعد عمومی نوشته می‌شود';
}

export interface PromptRefinerProps {
  text: string;
  network: string;
  format: string;
  folder: string;
  photo: string | null;
  disabled?: boolean;
  brandId: string;
  onUse: (refined: { text: string; summary: string }) => void;
}

export function PromptRefiner({ text, network, format, folder, photo, disabled = false, brandId, onUse }: PromptRefinerProps) {
  const alive = useAlive();
  const [target, setTarget] = useState<ImageTarget | null | undefined>(undefined);
  const [questions, setQuestions] = useState<RefineQuestion[]>([]);
  const [choices, setChoices] = useState<string[]>([]);
  const [others, setOthers] = useState<string[]>([]);
  const [draft, setDraft] = useState<RefinedDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // The wish as it stands now, for an answer to tell whether it was asked about the same wish.
  const currentText = useRef(text);
  currentText.current = text;

  const readTarget = () =>
    callCommand('photo_prompt_target').then(
      (t) => alive.current && setTarget(t),
      () => alive.current && setTarget(null),
    );

  useEffect(() => {
    void readTarget();
    // The target follows the brand; `readTarget` only reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [brandId]);
  useNativeEvent('image-engine', () => void readTarget());

  useEffect(() => {
    setQuestions([]);
    setChoices([]);
    setOthers([]);
    setDraft(null);
    setError('');
  }, [text]);

  const answerOf = (i: number) => (choices[i] === OTHER_ANSWER ? (others[i] ?? '').trim() : (choices[i] ?? ''));

  const refine = async (answers: { question: string; answer: string }[]) => {
    setBusy(true);
    setError('');
    const asked = text;
    try {
      const r = await callCommand('photo_prompt_refine', {
        request: { text, network, format, folder, rel_path: photo, answers },
      });
      if (!alive.current || asked !== currentText.current) return;
      if (r.target) setTarget(r.target);
      const qs = r.questions ?? [];
      if (!r.prompt && qs.length > 0) {
        setQuestions(qs);
        setChoices(qs.map((q) => q.options[0] ?? ''));
        setOthers(qs.map(() => ''));
        setDraft(null);
      } else {
        setQuestions([]);
        setDraft(r.prompt ?? null);
      }
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const allAnswered = questions.every((_, i) => answerOf(i) !== '');

  return (
    <div>
      <Button variant="secondary" disabled={disabled || busy || !text.trim()} onClick={() => void refine([])}>
        {busy ? 'در حال دقیق کردن…' : 'دقیق‌سازی برای مدل'}
      </Button>
      <span className={page.hint}>{target === undefined ? 'در حال خواندن مدل تصویر…' : `برای: ${imageTargetLabel(target)}`}</span>
      {busy && <p role="status">مدل زبانی توضیح شما را برای مدل تصویر می‌نویسد؛ عکس فرستاده نمی‌شود.</p>}
      {questions.length > 0 && (
        <fieldset>
          <legend>پیش از نوشتن متن، این‌ها روشن شود</legend>
          {questions.map((q, i) => (
            <fieldset key={`${i}-${q.text}`}>
              <legend>{q.text}</legend>
              {[...q.options, OTHER_ANSWER].map((o, k) => (
                <label key={`${k}-${o}`}>
                  <input
                    type="radio"
                    name={`refine-q${i}`}
                    checked={choices[i] === o}
                    onChange={() => setChoices((c) => c.map((v, j) => (j === i ? o : v)))}
                  />
                  {o === OTHER_ANSWER ? 'پاسخ دیگر' : k === 0 ? `${o} (پیشنهادی)` : o}
                </label>
              ))}
              {choices[i] === OTHER_ANSWER && (
                <input
                  aria-label={`پاسخ دیگر به: ${q.text}`}
                  maxLength={OTHER_MAX}
                  value={others[i] ?? ''}
                  onChange={(e) => setOthers((c) => c.map((v, j) => (j === i ? e.target.value : v)))}
                />
              )}
            </fieldset>
          ))}
          <Button
            disabled={!allAnswered || busy}
            onClick={() => void refine(questions.map((q, i) => ({ question: q.text, answer: answerOf(i) })))}
          >
            نوشتن متن با این پاسخ‌ها
          </Button>
        </fieldset>
      )}
      {draft && (
        <div>
          <p>
            چه ساخته می‌شود: {draft.summary_fa}
          </p>
          {draft.notes_fa.length > 0 && (
            <ul aria-label="تغییر‌هایی که در ایدهٔ شما داده شد">
              {draft.notes_fa.map((n, i) => (
                <li key={i}>{n}</li>
              ))}
            </ul>
          )}
          <label>
            متن پیشنهادی برای مدل تصویر (انگلیسی؛ می‌توانید اصلاحش کنید)
            <textarea dir="ltr" rows={4} maxLength={DRAFT_MAX} value={draft.text} onChange={(e) => setDraft({ ...draft, text: e.target.value })} />
          </label>
          <Button
            disabled={!draft.text.trim()}
            onClick={() => {
              onUse({ text: draft.text.trim(), summary: draft.summary_fa });
              setDraft(null);
            }}
          >
            استفاده از این متن
          </Button>
          <Button variant="secondary" onClick={() => setDraft(null)}>
            کنار گذاشتن
          </Button>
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
