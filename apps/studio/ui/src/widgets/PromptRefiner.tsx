// Turns a backdrop wish into a prompt for the chosen image model: the language model writes it, or
// first asks up to three questions. The photo itself is never sent; the person may edit the draft.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../core/bridge';
import { useLoad } from '../core/useLoad';
import { useAction } from '../core/useAction';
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
  const [target, setTarget] = useState<ImageTarget | null | undefined>(undefined);
  const [questions, setQuestions] = useState<RefineQuestion[]>([]);
  const [choices, setChoices] = useState<string[]>([]);
  const [others, setOthers] = useState<string[]>([]);
  const [draft, setDraft] = useState<RefinedDraft | null>(null);
  // The wish as it stands now, for an answer to tell whether it was asked about the same wish.
  const currentText = useRef(text);
  currentText.current = text;

  // The target follows the brand and the image engine.
  const { reload: readTarget } = useLoad(() => callCommand('photo_prompt_target'), [brandId], {
    done: setTarget,
    failed: () => setTarget(null),
  });
  useNativeEvent('image-engine', readTarget);

  // An answer asked about a wish the person has since changed is dropped.
  const refining = useAction(
    (answers: { question: string; answer: string }[]) => {
      const asked = text;
      return callCommand('photo_prompt_refine', {
        request: { text, network, format, folder, rel_path: photo, answers },
      }).then((r) => ({ r, asked }));
    },
    {
      done: ({ r, asked }) => {
        if (asked !== currentText.current) return;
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
      },
    },
  );
  const busy = refining.busy;
  const error = refining.message;
  const refine = refining.run;
  const clearError = refining.clear;

  useEffect(() => {
    setQuestions([]);
    setChoices([]);
    setOthers([]);
    setDraft(null);
    clearError();
  }, [text, clearError]);

  const answerOf = (i: number) => (choices[i] === OTHER_ANSWER ? (others[i] ?? '').trim() : (choices[i] ?? ''));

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
