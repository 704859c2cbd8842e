// The choice of an advertising scenario for a run, with the answers its needs ask for and what the
// native side still misses for the chosen products. Prices, discounts, dates and quotes are never
// made up: they come from the product table or from the person. The catalogue's making step and the
// campaigns page both use it; a page that plans on its own may leave out onReady and onItem.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../core/bridge';
import { errorText } from '../core/errors';
import { useLoad } from '../core/useLoad';
import page from '../style/page.module.css';
import { DateField } from './DateField';
import { LimitedInput, LimitedTextArea } from './LimitedText';
import {
  answerLimit,
  dateRangeAnswer,
  dateRangeParts,
  scenarioSetLabels,
  selectableScenario,
  setLine,
  setOutOfRange,
  tableQuestionLine,
  type Scenario,
  type ScenarioChoice,
  type ScenarioProduct,
} from './scenario';
import type { ScenarioResolveView } from '../core/commands.gen';

export interface ScenarioPickerProps {
  products: readonly ScenarioProduct[];
  value: ScenarioChoice | null;
  onChange: (choice: ScenarioChoice | null, scenario: Scenario | null) => void;
  onReady?: (ready: boolean) => void;
  onItem?: (scenario: Scenario | null) => void;
  noSets?: boolean;
}

type Resolved = ScenarioResolveView;

const NO_SCENARIOS: Scenario[] = [];

export function ScenarioPicker({ products, value, onChange, onReady, onItem, noSets = false }: ScenarioPickerProps) {
  const scenarios = useLoad(() => callCommand('scenario_list').then((answer): Scenario[] => (Array.isArray(answer) ? answer : [])), []);
  const list = scenarios.value ?? NO_SCENARIOS;
  const listed = !scenarios.loading;
  const listError = scenarios.failed ? errorText(scenarios.error) : '';
  const [resolved, setResolved] = useState<Resolved | null>(null);
  const [error, setError] = useState('');
  const latest = useRef({ onReady, onItem });
  latest.current = { onReady, onItem };

  const chosen = value ? (list.find((s) => s.id === value.id) ?? null) : null;

  useEffect(() => {
    latest.current.onItem?.(chosen);
  }, [chosen]);

  const answersKey = value ? JSON.stringify(Object.entries(value.answers).sort()) : '';
  const productsKey = JSON.stringify(products.map((p) => [p.id, p.price]));
  useEffect(() => {
    setResolved(null);
    setError('');
    if (!value || products.length === 0) {
      latest.current.onReady?.(value === null);
      return;
    }
    // Whether the choice is a set decides what to ask: wait for the list.
    if (!listed) {
      latest.current.onReady?.(false);
      return;
    }
    if (chosen?.per === 'set' && setOutOfRange(products.length)) {
      latest.current.onReady?.(false);
      return;
    }
    let current = true;
    callCommand('scenario_resolve', { scenarioId: value.id, productIds: products.map((p) => p.id), answers: value.answers }).then(
      (answer) => {
        if (!current) return;
        setResolved(answer);
        latest.current.onReady?.(answer?.resolution?.ready === true);
      },
      (e) => {
        if (!current) return;
        setError(errorText(e));
        latest.current.onReady?.(false);
      },
    );
    return () => {
      current = false;
    };
    // The inputs are compared by their content: a new record of the same answers asks nothing again.
  }, [value?.id, answersKey, productsKey, chosen?.per, listed]);

  const answer = (key: string, text: string) => {
    if (value) onChange({ id: value.id, answers: { ...value.answers, [key]: text } }, chosen);
  };

  const selectable = list.filter((s) => selectableScenario(s, noSets));
  const others = list.filter((s) => !selectableScenario(s, noSets));
  const names = new Map(products.map((p) => [p.id, p.name]));
  const inputs = (chosen?.needs ?? []).filter((n) => n.source !== 'catalog');
  const shownKeys = new Set(inputs.map((n) => n.key));
  const r = resolved?.resolution;

  return (
    <fieldset className={page.box}>
      <legend>سناریوی تبلیغاتی (اختیاری)</legend>
      {listError && <p role="alert">{listError}</p>}
      <label className={page.field}>
        چه کاری انجام می‌شود؟
        <select
          aria-label="سناریو"
          value={value?.id ?? ''}
          onChange={(e) => {
            const next = list.find((s) => s.id === e.target.value) ?? null;
            onChange(next ? { id: next.id, answers: {} } : null, next);
          }}
        >
          <option value="">بدون سناریو؛ متن از اطلاعات محصول و توضیح شما</option>
          {selectable.map((s) => (
            <option key={s.id} value={s.id}>
              {s.title_fa}
              {s.per === 'set' ? ' (یک کاروسل از چند محصول)' : ''}
            </option>
          ))}
          {others.length > 0 && (
            <optgroup label="هنوز آماده نیست">
              {others.map((s) => (
                <option key={s.id} value={s.id} disabled>
                  {`${s.title_fa} — ${scenarioSetLabels[s.per] ?? s.per}`}
                </option>
              ))}
            </optgroup>
          )}
        </select>
      </label>
      {chosen?.per === 'set' && <p role="status">{setLine(products.length)}</p>}
      {value && (
        <>
          <p className={page.hint}>
            قیمت، تخفیف، تاریخ و نقل‌قول هرگز ساخته نمی‌شود: یا در جدول محصولات است یا از شما پرسیده می‌شود، و متن‌ها با همین‌ها سنجیده می‌شوند.
          </p>
          {products.length === 0 && <p>اول محصول‌ها را در گام ۲ انتخاب کنید.</p>}
          {inputs.map((need) => (
            <NeedInput key={need.key} need={need} value={value.answers[need.key] ?? ''} onAnswer={(text) => answer(need.key, text)} />
          ))}
        </>
      )}
      {error && <p role="alert">{error}</p>}
      {r && (
        <>
          {r.questions
            .filter((q) => q.kind === 'table')
            .map((q) => (
              <p key={`table-${q.key}`} className={page.hint}>
                {tableQuestionLine(q, names)}. در گام ۲، زیر هر محصول بخش «قیمت و موجودی» را پر و «ثبت قیمت» را بزنید.
              </p>
            ))}
          {r.warnings.map((w) => (
            <p key={`warn-${w.code}-${w.text_fa}`} role="status" className={page.badgeWarn}>
              {w.text_fa}
            </p>
          ))}
          {r.questions
            .filter((q) => q.kind === 'answer' && ((value?.answers[q.key] ?? '') !== '' || !shownKeys.has(q.key)))
            .map((q) => (
              <p key={`answer-${q.key}`} role="status" className={page.badgeWarn}>
                {q.ask_fa}
              </p>
            ))}
        </>
      )}
      {value && r?.ready && resolved?.brief && products[0] && (
        <p>
          نمونهٔ هدف متن برای «{products[0].name}»: {resolved.brief}
        </p>
      )}
      {value && !r?.ready && <p>تا چیز‌های بالا کامل نشود ساخت شروع نمی‌شود.</p>}
    </fieldset>
  );
}

function NeedInput({ need, value, onAnswer }: { need: Scenario['needs'][number]; value: string; onAnswer: (text: string) => void }) {
  const label = `${need.ask_fa} ${need.optional ? '(اختیاری)' : '(لازم)'}`;
  if (need.key === 'date_range') {
    const [from, to] = dateRangeParts(value);
    return (
      <fieldset className={page.row}>
        <legend>{label}</legend>
        <DateField label="از روز" value={from} onChange={(day) => onAnswer(dateRangeAnswer(day, to))} />
        <DateField label="تا روز" value={to} onChange={(day) => onAnswer(dateRangeAnswer(from, day))} />
      </fieldset>
    );
  }
  if (need.key === 'event_date')
    return (
      <DateField className={page.field} label={label} value={value} onChange={onAnswer} />
    );
  if (need.key === 'quote')
    return (
      <label className={page.field}>
        {label}
        <LimitedTextArea rows={2} limit={answerLimit(need.key)} value={value} onText={onAnswer} />
      </label>
    );
  return (
    <label className={page.field}>
      {label}
      <LimitedInput limit={answerLimit(need.key)} value={value} onText={onAnswer} />
    </label>
  );
}
