import { useState } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { ScenarioView } from '../core/commands.gen';
import { FakeNative } from '../testing/fakeNative';
import { dateRangeAnswer, dateRangeParts, kindsForScenario, type Scenario, type ScenarioChoice, type ScenarioProduct } from './scenario';
import { ScenarioPicker } from './ScenarioPicker';
import { persianDate } from './format';

const scenario = (id: string, extra: Partial<ScenarioView> = {}): ScenarioView => ({
  id,
  title_fa: `سناریو ${id}`,
  family: 'sale',
  per: 'product',
  formats: ['post', 'story'],
  needs: [],
  blocks: [],
  template_query: { roles_required: [], promotion: false, occasion: null },
  brief_fa: '',
  checks: [],
  series: [],
  available: true,
  run_formats: [],
  ...extra,
});

const SCENARIOS = [
  scenario('sale', {
    title_fa: 'حراج',
    needs: [
      { key: 'discount', ask_fa: 'چقدر تخفیف؟', optional: false, source: 'user' },
      { key: 'date_range', ask_fa: 'از کی تا کی؟', optional: true, source: 'user' },
      { key: 'quote', ask_fa: 'نظر مشتری', optional: true, source: 'user' },
      { key: 'price', ask_fa: 'قیمت', optional: false, source: 'catalog' },
    ],
  }),
  scenario('set', { title_fa: 'مجموعه', per: 'set', formats: ['carousel'] }),
  scenario('launch', { title_fa: 'رونمایی', per: 'campaign', available: false }),
];

const products = (n: number): ScenarioProduct[] => Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}`, name: `محصول ${i + 1}`, price: '' }));

interface HarnessProps {
  items: ScenarioProduct[];
  first?: ScenarioChoice | null;
  noSets?: boolean;
  ready?: (r: boolean) => void;
  item?: (s: Scenario | null) => void;
  change?: (c: ScenarioChoice | null, s: Scenario | null) => void;
}

function Harness({ items, first = null, noSets = false, ready, item, change }: HarnessProps) {
  const [value, setValue] = useState<ScenarioChoice | null>(first);
  const [list, setList] = useState(items);
  return (
    <>
      <ScenarioPicker
        products={list}
        value={value}
        onChange={(c, s) => {
          setValue(c);
          change?.(c, s);
        }}
        onReady={ready}
        onItem={item}
        noSets={noSets}
      />
      <button type="button" onClick={() => setList(products(6))}>
        شش محصول
      </button>
      <div data-testid="answers">{JSON.stringify(value)}</div>
    </>
  );
}

const answers = () => JSON.parse(screen.getByTestId('answers').textContent ?? 'null');

describe('scenario rules', () => {
  it.each([
    [['post', 'story'], ['carousel'], [], ['carousel']],
    [['post', 'story'], ['post', 'carousel'], ['story'], ['story']],
    [['post', 'article'], ['post', 'carousel'], [], ['post']],
    [['post', 'story'], ['story'], [], ['story']],
    [['post'], ['story', 'post'], [], ['post']],
    [['carousel'], ['story', 'post'], [], ['story']],
    [['post'], [], [], []],
  ])('kinds %j with formats %j and run formats %j become %j', (chosen, formats, run_formats, kept) => {
    expect(kindsForScenario(chosen, scenario('c', { formats, run_formats }))).toEqual(kept);
  });

  it.each([
    ['', '', ''],
    ['1405-01-01', '', '1405-01-01..'],
    ['', '1405-01-10', '..1405-01-10'],
    ['1405-01-01', '1405-01-10', '1405-01-01..1405-01-10'],
  ])('date range %j to %j', (from, to, text) => {
    expect(dateRangeAnswer(from, to)).toBe(text);
    expect(dateRangeParts(text)).toEqual([from, to]);
  });
});

describe('ScenarioPicker', () => {
  it.each([
    [
      true,
      [
        ['بدون سناریو؛ متن از اطلاعات محصول و توضیح شما', false],
        ['حراج', false],
        ['مجموعه — برای مجموعه', true],
        ['رونمایی — برای کمپین', true],
      ],
    ],
    [
      false,
      [
        ['بدون سناریو؛ متن از اطلاعات محصول و توضیح شما', false],
        ['حراج', false],
        ['مجموعه (یک کاروسل از چند محصول)', false],
        ['رونمایی — برای کمپین', true],
      ],
    ],
  ])('with no scenario is ready without asking; without sets %s it lists what can be chosen apart from what cannot', async (noSets, options) => {
    const n = new FakeNative().on('scenario_list', SCENARIOS).install();
    const ready = vi.fn();
    const item = vi.fn();
    render(<Harness items={products(2)} ready={ready} item={item} noSets={noSets} />);
    const choice = screen.getByRole('combobox', { name: 'سناریو' });
    await waitFor(() => expect(within(choice).getAllByRole('option')).toHaveLength(4));
    expect(within(choice).getAllByRole('option').map((o) => [o.textContent, (o as HTMLOptionElement).disabled])).toEqual(options);
    expect(ready).toHaveBeenLastCalledWith(true);
    expect(item).toHaveBeenLastCalledWith(null);
    expect(n.callsOf('scenario_resolve')).toEqual([]);
  });

  it('a set scenario with one product asks nothing and is not ready', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('scenario_list', SCENARIOS).install();
    const ready = vi.fn();
    render(<Harness items={products(1)} ready={ready} />);
    const choice = screen.getByRole('combobox', { name: 'سناریو' });
    await waitFor(() => expect(within(choice).getByRole('option', { name: 'مجموعه (یک کاروسل از چند محصول)' })).toBeInTheDocument());
    await user.selectOptions(choice, 'set');
    expect(screen.getByRole('status')).toHaveTextContent('(الان ۱ محصول انتخاب شده).');
    expect(ready).toHaveBeenLastCalledWith(false);
    expect(n.callsOf('scenario_resolve')).toEqual([]);
    expect(screen.getByText('تا چیز‌های بالا کامل نشود ساخت شروع نمی‌شود.')).toBeInTheDocument();
  });

  it('asks the needs that are not in the table, resolves on every answer and shows what is still missing', async () => {
    const user = userEvent.setup();
    const resolution = {
      ready: false,
      questions: [
        { key: 'price', ask_fa: 'قیمت این‌ها در جدول نیست.', kind: 'table', products: ['p1', 'p2', 'p3', 'p4', 'p5', 'p6'] },
        { key: 'discount', ask_fa: 'تخفیف را بنویسید.', kind: 'answer', products: [] },
        { key: 'hook', ask_fa: 'یک جملهٔ آغاز لازم است.', kind: 'answer', products: [] },
      ],
      warnings: [{ code: 'old_price', text_fa: 'قیمت قبلی کمتر است.' }],
    };
    const n = new FakeNative()
      .on('scenario_list', SCENARIOS)
      .on('scenario_resolve', (a) => ((a.answers as Record<string, string>).discount ? { resolution: { ready: true, questions: [], warnings: [] }, brief: 'هدف: فروش' } : { resolution, brief: '' }))
      .install();
    const ready = vi.fn();
    const item = vi.fn();
    render(<Harness items={products(6)} first={{ id: 'sale', answers: {} }} ready={ready} item={item} />);
    expect(await screen.findByText(/^قیمت این‌ها در جدول نیست. ۶ محصول: محصول 1، محصول 2/)).toHaveTextContent('محصول 5 و …. در گام ۲');
    expect(screen.getByText('قیمت قبلی کمتر است.')).toBeInTheDocument();
    // The discount has its box above: only the question without one is repeated.
    expect(screen.queryByText('تخفیف را بنویسید.')).toBeNull();
    expect(screen.getByText('یک جملهٔ آغاز لازم است.')).toBeInTheDocument();
    expect(screen.queryByLabelText(/^قیمت/)).toBeNull();
    expect(screen.getByLabelText('نظر مشتری (اختیاری)').tagName).toBe('TEXTAREA');
    expect(ready).toHaveBeenLastCalledWith(false);
    // A choice given from outside (a recipe) still names its scenario to the page.
    expect(item).toHaveBeenLastCalledWith(SCENARIOS[0]);

    // The day is picked in the Solar Hijri calendar: 1 Farvardin of next year.
    const from = screen.getByRole('group', { name: 'از روز' });
    const year = within(from).getByRole('combobox', { name: 'سال' }) as HTMLSelectElement;
    const next = [...year.options][3]!;
    await user.selectOptions(year, next);
    await user.selectOptions(within(from).getByRole('combobox', { name: 'ماه' }), 'فروردین');
    // Until the day is whole, nothing is answered.
    expect(answers()).toEqual({ id: 'sale', answers: { date_range: '' } });
    await user.selectOptions(within(from).getByRole('combobox', { name: 'روز' }), '۱');
    const range = (answers() as { answers: { date_range: string } }).answers.date_range;
    expect(range).toMatch(/^\d{4}-\d{2}-\d{2}\.\.$/);
    expect(persianDate(range.slice(0, 10))).toBe(`۱ فروردین ${next.textContent}`);
    await user.type(screen.getByLabelText('چقدر تخفیف؟ (لازم)'), '۲۰٪');
    await waitFor(() => expect(ready).toHaveBeenLastCalledWith(true));
    expect(n.callsOf('scenario_resolve').at(-1)).toEqual({ scenarioId: 'sale', productIds: ['p1', 'p2', 'p3', 'p4', 'p5', 'p6'], answers: { date_range: range, discount: '۲۰٪' } });
    expect(screen.getByText('نمونهٔ هدف متن برای «محصول 1»: هدف: فروش')).toBeInTheDocument();
  });

  it('hands the chosen scenario to the page with empty answers, and none as null, without readiness callbacks', async () => {
    const user = userEvent.setup();
    const n = new FakeNative()
      .on('scenario_list', SCENARIOS)
      .on('scenario_resolve', { resolution: { ready: true, questions: [], warnings: [] }, brief: 'هدف' })
      .install();
    const change = vi.fn();
    render(<Harness items={products(1)} noSets change={change} />);
    const choice = screen.getByRole('combobox', { name: 'سناریو' });
    await waitFor(() => expect(within(choice).getByRole('option', { name: 'حراج' })).toBeInTheDocument());
    await user.selectOptions(choice, 'sale');
    expect(change).toHaveBeenLastCalledWith({ id: 'sale', answers: {} }, SCENARIOS[0]);
    expect(await screen.findByText('نمونهٔ هدف متن برای «محصول 1»: هدف')).toBeInTheDocument();
    expect(n.callsOf('scenario_resolve')).toEqual([{ scenarioId: 'sale', productIds: ['p1'], answers: {} }]);
    await user.selectOptions(choice, '');
    expect(change).toHaveBeenLastCalledWith(null, null);
    expect(screen.queryByText(/نمونهٔ هدف متن/)).toBeNull();
  });

  it('drops the answer for older products, and a failed resolution shows why and is not ready', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('scenario_list', SCENARIOS).hold('scenario_resolve').install();
    const ready = vi.fn();
    render(<Harness items={products(2)} first={{ id: 'sale', answers: {} }} ready={ready} />);
    await waitFor(() => expect(n.pendingCalls('scenario_resolve')).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'شش محصول' }));
    await waitFor(() => expect(n.pendingCalls('scenario_resolve')).toHaveLength(2));
    await act(async () => n.resolveNext('scenario_resolve', { resolution: { ready: true, questions: [], warnings: [] }, brief: 'کهنه' }));
    expect(ready).not.toHaveBeenCalledWith(true);
    await act(async () => n.rejectNext('scenario_resolve', { code: 'scenario.unknown', params: {} }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(ready).toHaveBeenLastCalledWith(false);
    expect(screen.queryByText(/کهنه/)).toBeNull();
  });
});
