import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { setTransport } from '../core/bridge';
import { FakeNative } from '../testing/fakeNative';
import { CampaignScenarioPicker, type ScenarioChoice, type ScenarioSummary } from './CampaignScenarioPicker';

const summary = (id: string, per: string, extra: Partial<ScenarioSummary> = {}): ScenarioSummary => ({
  id,
  title_fa: id,
  per,
  available: true,
  needs: [],
  formats: ['post'],
  run_formats: ['post'],
  ...extra,
});
const list = [
  summary('sale', 'product', { needs: [{ key: 'discount', ask_fa: 'تخفیف', optional: true, source: 'user' }] }),
  summary('lookbook', 'set', { run_formats: ['carousel'] }),
  summary('bundle', 'set', { available: false }),
];

function fake() {
  const n = new FakeNative()
    .on('scenario_list', list)
    .on('scenario_resolve', { resolution: { ready: true, questions: [], warnings: [] }, brief: 'هدف' });
  setTransport(n);
  return n;
}

describe('scenario picker', () => {
  it('is ready without a scenario and asks nothing', async () => {
    const n = fake();
    const onReady = vi.fn();
    render(<CampaignScenarioPicker products={[{ id: 'p', name: 'کیف' }]} value={null} onChange={() => {}} onReady={onReady} />);
    await screen.findByRole('option', { name: 'sale' });
    expect(onReady).toHaveBeenLastCalledWith(true);
    expect(n.callsOf('scenario_resolve')).toEqual([]);
    expect(screen.getByRole('option', { name: 'bundle — برای مجموعه' })).toBeDisabled();
    expect(screen.queryByRole('option', { name: /lookbook/ })).not.toBeNull();
  });

  it('leaves sets out when asked, and a set with one product is not ready', async () => {
    const n = fake();
    const onReady = vi.fn();
    const { rerender } = render(
      <CampaignScenarioPicker products={[{ id: 'p', name: 'کیف' }]} value={null} onChange={() => {}} noSets />,
    );
    await screen.findByRole('option', { name: 'sale' });
    expect(screen.queryByRole('option', { name: /یک کاروسل از چند محصول/ })).toBeNull();
    rerender(<CampaignScenarioPicker products={[{ id: 'p', name: 'کیف' }]} value={{ id: 'lookbook', answers: {} }} onChange={() => {}} onReady={onReady} />);
    expect(await screen.findByText(/\(الان ۱ محصول انتخاب شده\)/)).toBeInTheDocument();
    expect(onReady).toHaveBeenLastCalledWith(false);
    expect(n.callsOf('scenario_resolve')).toEqual([]);
  });

  it('resolves a chosen scenario with its answers and shows the brief', async () => {
    const n = fake();
    const changes: (ScenarioChoice | null)[] = [];
    const onReady = vi.fn();
    const products = [{ id: 'p', name: 'کیف' }];
    const { rerender } = render(<CampaignScenarioPicker products={products} value={null} onChange={(c) => changes.push(c)} />);
    await userEvent.selectOptions(await screen.findByLabelText('چه کاری انجام می‌شود؟'), 'sale');
    expect(changes).toEqual([{ id: 'sale', answers: {} }]);
    rerender(<CampaignScenarioPicker products={products} value={{ id: 'sale', answers: {} }} onChange={(c) => changes.push(c)} onReady={onReady} />);
    await userEvent.type(screen.getByLabelText('تخفیف (اختیاری)'), '۲');
    expect(changes.at(-1)).toEqual({ id: 'sale', answers: { discount: '۲' } });
    expect(await screen.findByText('نمونهٔ هدف متن برای «کیف»: هدف')).toBeInTheDocument();
    await waitFor(() => expect(onReady).toHaveBeenLastCalledWith(true));
    expect(n.callsOf('scenario_resolve')[0]).toEqual({ scenarioId: 'sale', productIds: ['p'], answers: {} });
  });
});
