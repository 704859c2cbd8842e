// The choice of an advertising scenario for chosen products: the built-in scenarios, the answers
// the chosen one asks for, and what it still needs before a run can start.
import { useEffect, useRef, useState } from 'react';
import { callCommand } from '../core/bridge';
import { errorText } from '../core/errors';
import page from '../style/page.module.css';
import { formatCount, toPersianDigits } from './format';

export interface ScenarioNeed {
  key: string;
  ask_fa: string;
  optional: boolean;
  source: string;
}
export interface ScenarioSummary {
  id: string;
  title_fa: string;
  per: string;
  available: boolean;
  needs: ScenarioNeed[];
  formats: string[];
  run_formats: string[];
}
export interface ScenarioChoice {
  id: string;
  answers: Record<string, string>;
}
interface Resolution {
  ready: boolean;
  questions: { key: string; ask_fa: string; kind: string; products: string[] }[];
  warnings: { code: string; text_fa: string }[];
}
export interface PickerProduct {
  id: string;
  name: string;
  price?: string;
}

export const scenarioSetLabels: Readonly<Record<string, string>> = {
  product: 'برای هر محصول',
  set: 'برای مجموعه',
  campaign: 'برای کمپین',
};
export const setSizeMin = 2;
export const setSizeMax = 10;

/** "{from}..{to}"; both empty is the empty text. */
export const dateRangeAnswer = (from: string, to: string) => (from === '' && to === '' ? '' : `${from}..${to}`);

export interface CampaignScenarioPickerProps {
  products: readonly PickerProduct[];
  value: ScenarioChoice | null;
  onChange: (choice: ScenarioChoice | null, scenario?: ScenarioSummary) => void;
  onReady?: (ready: boolean) => void;
  onItem?: (scenario: ScenarioSummary | null) => void;
  noSets?: boolean;
}

function NeedInput({ need, value, onChange }: { need: ScenarioNeed; value: string; onChange: (v: string) => void }) {
  const label = `${need.ask_fa} ${need.optional ? '(اختیاری)' : '(لازم)'}`;
  if (need.key === 'date_range') {
    const [from = '', to = ''] = value.split('..');
    return (
      <fieldset className={page.field}>
        <legend>{label}</legend>
        <label>
          از روز
          <input type="date" value={from} onChange={(e) => onChange(dateRangeAnswer(e.target.value, to))} />
        </label>
        <label>
          تا روز
          <input type="date" value={to} onChange={(e) => onChange(dateRangeAnswer(from, e.target.value))} />
        </label>
      </fieldset>
    );
  }
  return (
    <label className={page.field}>
      {label}
      {need.key === 'event_date' ? (
        <input type="date" value={value} onChange={(e) => onChange(e.target.value)} />
      ) : need.key === 'quote' ? (
        <textarea rows={2} maxLength={600} value={value} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input maxLength={need.key === 'discount' ? 80 : 60} value={value} onChange={(e) => onChange(e.target.value)} />
      )}
    </label>
  );
}

export function CampaignScenarioPicker({ products, value, onChange, onReady, onItem, noSets }: CampaignScenarioPickerProps) {
  const [scenarios, setScenarios] = useState<ScenarioSummary[]>([]);
  const [listError, setListError] = useState('');
  const [resolution, setResolution] = useState<{ resolution: Resolution; brief: string } | null>(null);
  const [error, setError] = useState('');
  const ready = useRef(onReady);
  ready.current = onReady;

  useEffect(() => {
    let alive = true;
    callCommand<ScenarioSummary[]>('scenario_list').then(
      (list) => alive && setScenarios(Array.isArray(list) ? list : []),
      (e) => alive && setListError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, []);

  const chosen = scenarios.find((s) => s.id === value?.id) ?? null;
  const isSet = chosen?.per === 'set';
  const productKey = JSON.stringify(products.map((p) => [p.id, p.price ?? '']));
  const answersKey = JSON.stringify(value?.answers ?? {});
  const chosenId = value?.id ?? null;

  useEffect(() => {
    let alive = true;
    setResolution(null);
    setError('');
    const ids: string[] = JSON.parse(productKey).map((p: [string, string]) => p[0]);
    if (chosenId === null || ids.length === 0) {
      ready.current?.(chosenId === null);
      return;
    }
    if (isSet && (ids.length < setSizeMin || ids.length > setSizeMax)) {
      ready.current?.(false);
      return;
    }
    callCommand<{ resolution: Resolution; brief: string }>('scenario_resolve', {
      scenarioId: chosenId,
      productIds: ids,
      answers: JSON.parse(answersKey),
    }).then(
      (r) => {
        if (!alive) return;
        setResolution(r);
        ready.current?.(r.resolution.ready);
      },
      (e) => {
        if (!alive) return;
        setError(errorText(e));
        ready.current?.(false);
      },
    );
    return () => {
      alive = false;
    };
  }, [chosenId, answersKey, productKey, isSet]);

  const choose = (id: string) => {
    const s = scenarios.find((x) => x.id === id);
    if (s) onChange({ id: s.id, answers: {} }, s);
    else onChange(null);
    onItem?.(s ?? null);
  };
  const selectable = scenarios.filter((s) => s.available && !(noSets && s.per === 'set'));
  const waiting = scenarios.filter((s) => !selectable.includes(s));
  const answers = value?.answers ?? {};
  const inputs = chosen ? chosen.needs.filter((n) => n.source !== 'catalog') : [];
  const withInput = new Set(inputs.map((n) => n.key));

  return (
    <section className={page.box} aria-label="سناریوی تبلیغاتی (اختیاری)">
      {listError && <p role="alert">{listError}</p>}
      <label className={page.field}>
        سناریو
        <select aria-label="چه کاری انجام می‌شود؟" value={chosenId ?? ''} onChange={(e) => choose(e.target.value)}>
          <option value="">بدون سناریو؛ متن از اطلاعات محصول و توضیح شما</option>
          {selectable.map((s) => (
            <option key={s.id} value={s.id}>
              {s.per === 'set' ? `${s.title_fa} (یک کاروسل از چند محصول)` : s.title_fa}
            </option>
          ))}
          {waiting.length > 0 && (
            <optgroup label="هنوز آماده نیست">
              {waiting.map((s) => (
                <option key={s.id} value={s.id} disabled>
                  {`${s.title_fa} — ${scenarioSetLabels[s.per] ?? s.per}`}
                </option>
              ))}
            </optgroup>
          )}
        </select>
      </label>
      {chosen && isSet && (
        <p role="status">
          {products.length < setSizeMin || products.length > setSizeMax
            ? `این سناریو یک کاروسل از عکس اول هر محصول انتخاب‌شده می‌سازد؛ ${formatCount(setSizeMin)} تا ${formatCount(setSizeMax)} محصول از یک پوشه انتخاب کنید (الان ${formatCount(products.length)} محصول انتخاب شده).`
            : 'یک کاروسل از عکس اول هر محصول انتخاب‌شده ساخته می‌شود (از یک پوشه)؛ شکل دیگری برای این سناریو ساخته نمی‌شود.'}
        </p>
      )}
      {chosen && (
        <p className={page.hint}>
          قیمت، تخفیف، تاریخ و نقل‌قول هرگز ساخته نمی‌شود: یا در جدول محصولات است یا از شما پرسیده می‌شود، و متن‌ها با همین‌ها سنجیده می‌شوند.
        </p>
      )}
      {chosen && products.length === 0 && <p className={page.hint}>اول محصول‌ها را در گام ۲ انتخاب کنید.</p>}
      {chosen &&
        value &&
        inputs.map((n) => (
          <NeedInput
            key={n.key}
            need={n}
            value={answers[n.key] ?? ''}
            onChange={(v) => onChange({ id: value.id, answers: { ...answers, [n.key]: v } }, chosen)}
          />
        ))}
      {error && <p role="alert">{error}</p>}
      {resolution?.resolution.questions
        .filter((q) => q.kind === 'table')
        .map((q) => {
          const names = q.products.map((id) => products.find((p) => p.id === id)?.name ?? id);
          return (
            <p key={q.key} className={page.hint}>
              {q.ask_fa} {toPersianDigits(String(names.length))} محصول: {names.slice(0, 5).join('، ')}
              {names.length > 5 ? ' و …' : ''} در گام ۲، زیر هر محصول بخش «قیمت و موجودی» را پر و «ثبت قیمت» را بزنید.
            </p>
          );
        })}
      {resolution?.resolution.warnings.map((w) => (
        <p key={w.code} role="status" className={page.badgeWarn}>
          {w.text_fa}
        </p>
      ))}
      {resolution?.resolution.questions
        .filter((q) => q.kind === 'answer' && ((answers[q.key] ?? '') !== '' || !withInput.has(q.key)))
        .map((q) => (
          <p key={q.key} role="status" className={page.badgeWarn}>
            {q.ask_fa}
          </p>
        ))}
      {resolution && resolution.resolution.ready && resolution.brief !== '' && (
        <p className={page.hint}>
          نمونهٔ هدف متن برای «{products[0]?.name}»: {resolution.brief}
        </p>
      )}
      {resolution && !resolution.resolution.ready && <p className={page.hint}>تا چیز‌های بالا کامل نشود ساخت شروع نمی‌شود.</p>}
    </section>
  );
}
