// A finished assistant step's result as a few lines of text, with a link to where the person
// continues. Kinds without a view here show nothing.
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import type { StepResult } from '../../assistant/plan';
import { CATALOG_RESULT_VIEWS } from '../../assistant/results/CatalogResults';
import { TEAM_RESULT_VIEWS } from '../../assistant/results/TeamResults';

const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((e): e is Record<string, unknown> => !!e && typeof e === 'object') : [];
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

function Lines({ items, empty }: { items: string[]; empty: string }) {
  if (items.length === 0) return <p>{empty}</p>;
  return (
    <ul>
      {items.map((line, i) => (
        <li key={i}>{line}</li>
      ))}
    </ul>
  );
}

type View = (r: StepResult, go: (to: string) => void) => ReactNode;

const VIEWS: Record<string, View> = {
  templates: (r) => <Lines items={list(r.items).map((t) => text(t.title_fa))} empty="هیچ قالب نصب‌شده‌ای نیست." />,
  reviews: (r) => (
    <Lines items={list(r.items).map((t) => `${text(t.title_fa)}: ${text(t.status)}`)} empty="قالبی برای گزینش نیست." />
  ),
  projects: (r) => (
    <Lines
      items={list(r.items).map((p) => text(p.title_fa) + (p.available === false ? ' (غیرفعال)' : ''))}
      empty="هنوز طرحی ساخته نشده است."
    />
  ),
  created: (r) => <p>{`طرح «${text(r.title_fa)}» ساخته شد.`}</p>,
  text_set: (r) => <p dir="auto">{`متن «${text(r.slot)}»: ${text(r.text)}`}</p>,
  queued: (_r, go) => (
    <p>
      به صف محلی اضافه شد.{' '}
      <button type="button" className="link" onClick={() => go('/queue')}>
        مشاهدهٔ صف
      </button>
    </p>
  ),
  page_done: () => <p>روی صفحه انجام شد.</p>,
  ...CATALOG_RESULT_VIEWS,
  ...TEAM_RESULT_VIEWS,
};

export function StepResultView({ result }: { result: StepResult | null | undefined }) {
  const navigate = useNavigate();
  if (!result || typeof result.kind !== 'string') return null;
  const view = VIEWS[result.kind];
  return view ? <>{view(result, navigate)}</> : null;
}
