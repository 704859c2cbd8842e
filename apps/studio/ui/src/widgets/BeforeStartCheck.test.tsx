import { StrictMode } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { DisplayAmountRow } from '../core/commands.gen';
import { FakeNative } from '../testing/fakeNative';
import { BeforeStartCheck, checkLines, estimateUnits, type WorkEstimate } from './BeforeStartCheck';

const allowed: WorkEstimate = {
  allowed: true,
  reason: null,
  permission: { ok: true, code: '', message: '' },
  finance: { ok: true, code: '', message: '' },
  subscription_ok: true,
  balance_n: 5_000_000_000,
  needed_n: 25_000_000,
  free: false,
  estimate_n: 25_000_000,
  after_n: 4_975_000_000,
  display: null,
};
const shown = (text: string, rate_at: number | null = null): DisplayAmountRow => ({ currency: 'IRT', minor: null, text, rate_u: null, rate_at, stale: false });

describe('before-start check', () => {
  it.each([
    [0, 1],
    [2.7, 2],
    [-4, 1],
    [Number.NaN, 1],
    [3, 3],
  ])('units %d are sent as %d', (units, sent) => expect(estimateUnits(units)).toBe(sent));

  it.each([
    ['no subscription', { finance: { ok: false, code: 'no_subscription', message: '' }, subscription_ok: false }, 'این برند اشتراک ندارد.'],
    ['too little credit', { finance: { ok: false, code: 'credits', message: '' }, subscription_ok: true }, 'اعتبار هوش مصنوعی این برند کافی نیست.'],
    ['the service says why', { finance: { ok: false, code: 'quota', message: 'سقف ماهانه پر شده' }, subscription_ok: true }, 'سقف ماهانه پر شده'],
  ])('finance without a message: %s', (_name, patch, text) => {
    const finance = checkLines({ ...allowed, ...patch }, []).find((l) => l.key === 'finance')!;
    expect(finance).toMatchObject({ good: false, text });
  });

  it('free work has no amounts; paid work names the cost in dollars', () => {
    expect(checkLines({ ...allowed, free: true }, [])[2]).toMatchObject({ good: true, text: 'این کار هزینهٔ هوش مصنوعی ندارد.' });
    expect(checkLines(allowed, [])[2]!.text).toBe('حدود ۰٫۰۳ دلار از اعتبار برند کم می‌شود و پس از کار ۴٫۹۸ دلار می‌ماند.');
    const local = checkLines(
      { ...allowed, display: { needed: shown('1500', 1760000000), balance: null, after: shown('300000') } },
      [{ code: 'IRT', decimals: 0, name_fa: 'تومان' }],
    )[2]!.text;
    expect(local).toMatch(/^حدود ۱٬۵۰۰ تومان \(۰٫۰۳ دلار\) از اعتبار برند کم می‌شود و پس از کار ۳۰۰٬۰۰۰ تومان \(۴٫۹۸ دلار\) می‌ماند — نرخ دلار در .+\.$/);
  });

  function mount(native: FakeNative, onAnswer: (v: boolean | null) => void, units = 2.7) {
    native.install();
    return render(
      <StrictMode>
        <BeforeStartCheck kind="local_images" units={units} onAnswer={onAnswer} />
      </StrictMode>,
    );
  }

  it('answers the verdict and shows three lines; asks again on "account-changed"', async () => {
    const onAnswer = vi.fn();
    const n = new FakeNative().on('work_estimate', { ...allowed, allowed: false, permission: { ok: false, code: 'denied', message: '' } });
    mount(n, onAnswer);
    await screen.findByRole('heading', { name: 'پیش از شروع' });
    expect(n.callsOf('work_estimate')[0]).toEqual({ kind: 'local_images', units: 2 });
    expect(onAnswer).toHaveBeenLastCalledWith(false);
    expect(screen.getByText('این کار در این برند برای شما مجاز نیست.')).toBeInTheDocument();
    const calls = n.callsOf('work_estimate').length;
    act(() => n.emit('account-changed'));
    await waitFor(() => expect(n.callsOf('work_estimate').length).toBe(calls + 1));
  });

  it('a failure shows nothing and answers null', async () => {
    const onAnswer = vi.fn();
    mount(new FakeNative().fail('work_estimate', 'workspace.db'), onAnswer);
    await waitFor(() => expect(onAnswer).toHaveBeenLastCalledWith(null));
    expect(screen.queryByRole('heading', { name: 'پیش از شروع' })).toBeNull();
  });

});
