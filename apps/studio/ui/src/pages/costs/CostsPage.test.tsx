import type { CostShareEntry, CostsReportView, WalletBrand, WalletView, WorkReportView } from '../../core/commands.gen';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { compactNumber, DayChart, foldBreakdown, labelDays, niceTop } from './charts';
import { dayLabel } from './CostsPage';

describe('day chart scale and labels', () => {
  it.each([
    [0, 1],
    [-3, 1],
    [0.7, 1],
    [1.2, 2],
    [2.1, 2.5],
    [3, 5],
    [7, 10],
    [10, 10],
    [4_200, 5_000],
    [2_500.0000000001, 2_500],
  ])('a maximum of %d tops the scale at %d', (max, top) => expect(niceTop(max)).toBe(top));

  it('writes grid values compactly', () => {
    expect(compactNumber(2_500_000_000)).toBe('۲٫۵ میلیارد');
    expect(compactNumber(1_250_000)).toBe('۱٫۳ میلیون');
    expect(compactNumber(5_000)).toBe('۵ هزار');
    expect(compactNumber(2.125)).toBe('۲٫۱۳');
    expect(compactNumber(12.25)).toBe('۱۲٫۳');
  });

  it('shows every k-th day and the last one only when half a step on', () => {
    // 90 days on 240 - 66 pixels: 2 labels fit, so every 45th day, and the last is 44 days on.
    expect(labelDays(90, 174)).toEqual([0, 45, 89]);
    // 22 days, every 4th: the last day is one day after day 20, less than half a step.
    expect(labelDays(22, 494)).toEqual([0, 4, 8, 12, 16, 20]);
    expect(labelDays(7, 494)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(labelDays(30, 494)).toEqual([0, 5, 10, 15, 20, 25, 29]);
    expect(labelDays(0, 494)).toEqual([]);
  });

  it('breaks a line at a missing day and names the selected day', async () => {
    const { container } = render(
      <DayChart
        kind="line"
        days={['2026-12-16', '2026-12-17', '2026-12-18']}
        dayLabel={dayLabel}
        longLabel={(d) => d}
        series={[{ name: 'موجودی', slot: 1, values: [5, null, 3] }]}
        format={(v) => String(v)}
        unit="دلار"
        label="نمودار"
      />,
    );
    expect(container.querySelectorAll('polyline')).toHaveLength(2);
    screen.getByRole('img', { name: 'نمودار' }).focus();
    await userEvent.keyboard('{ArrowLeft}');
    expect(screen.getByRole('tooltip')).toHaveTextContent('2026-12-18');
    await userEvent.keyboard('{Home}');
    expect(screen.getByRole('tooltip')).toHaveTextContent('2026-12-16');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});

describe('breakdowns', () => {
  it('fold beyond seven rows into one of the rest', () => {
    const rows = Array.from({ length: 8 }, (_, i) => ({ label: `m${i}`, value: i + 1 }));
    const folded = foldBreakdown(rows, (k) => `${k} مورد دیگر`);
    expect(folded.map((r) => r.label)).toEqual(['m7', 'm6', 'm5', 'm4', 'm3', 'm2', '2 مورد دیگر']);
    expect(folded[6]!.value).toBe(3);
    expect(foldBreakdown(rows.slice(0, 7), () => 'x')).toHaveLength(7);
  });
});

const wallet = (brands: WalletBrand[]): WalletView => ({ balance_n: 0, display: null, brands, history: [], topups: [] });

describe('costs page', () => {
  const b1 = brand('b1', 'کافه');
  const share = (key: string, label: string, cost_n: number): CostShareEntry => ({ key, label, cost_n, calls: 1, tokens: 40, share_bp: 10000 });
  const costs: CostsReportView = {
    scope: 'brand',
    from: '2026-12-16',
    to: '2026-12-18',
    currency: 'USD',
    rate_u: null,
    rate_at: null,
    rate_stale: false,
    cards: {
      cost_n: 1e9, calls: 120, tokens: 4800, per_thousand_tokens_n: 0, cache_saving_n: 0, unpaid_n: 0,
      spent_from_plan_n: 1e9, spent_from_bought_n: 0, balance_n: 48e9, runway_days: 12.4,
    },
    by_day: [],
    by_model: [share('writer', 'Writer', 2e9)],
    by_user: [share('u1', 'مینا', 2e9)],
  };
  const work: WorkReportView = {
    from: '2026-12-16',
    to: '2026-12-18',
    scope: 'brand',
    added_n: 0,
    spent_n: 2e9,
    done: 3,
    refused: 1,
    by_day: [{ day: '2026-12-18', balance_n: 48e9, added_n: 0, spent_n: 2e9, done: 3, refused: 1 }],
    by_via: [['desktop', 3]],
    by_kind: [['image_jobs', '', 3]],
    refused_by_reason: [{ reason_fa: 'اعتبار کافی نبود', code: 'credits_exhausted', count: 1 }],
  };
  it('reads the reports for a person and lists the work', async () => {
    const n = signedInNative([b1], b1)
      .on('account_me', wallet([{ tenant_id: 't1', tenant_name: 'مجموعهٔ یک', business_id: 'b1', name: 'کافه', active: true, plan_title: '', subscription: null, ai_total_n: 0, plan_ai_n: 0, plan_ends: null }]))
      .on('costs_report', costs)
      .on('work_report', work)
      .on('work_log', {
        items: [{
          at: 1_800_000_000, outcome: 'refused', code: 'credits_exhausted', reason_fa: 'اعتبار کافی نبود', kind: 'image_jobs', kind_fa: '', units: 2, model: 'Painter',
          username: 'mina', via: 'desktop', charged_n: null, needed_n: 4e7, available_n: 0, unpaid_n: null, balance_after_n: null,
        }],
        next: null,
      });
    renderApp(n, '/costs');
    const summary = await screen.findByRole('region', { name: 'خلاصه' });
    expect(summary).toHaveTextContent('با روند هفتهٔ گذشته حدود ۱۲ روز');
    expect(screen.getByText(/همهٔ کار‌های این برند/)).not.toHaveTextContent('نرخ');
    // The range: Solar Hijri days with Persian digits, isolated as one right-to-left unit.
    const range = screen.getByText('۲۵ آذر ۱۴۰۵ ← ۲۷ آذر ۱۴۰۵');
    expect(range.tagName).toBe('BDI');
    expect(range).toHaveAttribute('dir', 'rtl');
    const table = screen.getByRole('table', { name: 'فهرست کار‌ها' });
    expect(within(table).getByText('ردشد — اعتبار کافی نبود')).toBeInTheDocument();
    expect(within(table).getByText('تصویر ابری × ۲ · Painter')).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByLabelText('شخص'), 'u1');
    await screen.findByRole('region', { name: 'خلاصه' });
    expect(n.callsOf('costs_report').at(-1)).toEqual({ tenant: 't1', business: 'b1', days: 30, mine: false, person: 'u1' });
  });

  it('exports the report where the save dialog says, and does nothing when it is cancelled', async () => {
    const n = signedInNative([b1], b1)
      .on('account_me', wallet([]))
      .on('costs_report', costs)
      .on('work_report', work)
      .on('work_log', { items: [], next: null })
      .on('plugin:dialog|save', null)
      .on('costs_save', null);
    renderApp(n, '/costs');
    await screen.findByRole('region', { name: 'خلاصه' });
    await userEvent.click(screen.getByRole('button', { name: 'CSV' }));
    expect(n.callsOf('plugin:dialog|save')).toEqual([
      { options: { defaultPath: 'costs-2026-12-16-2026-12-18.csv', filters: [{ name: 'فایل CSV', extensions: ['csv'] }] } },
    ]);
    expect(n.callsOf('costs_save')).toEqual([]);
    n.on('plugin:dialog|save', '/home/sara/گزارش.xlsx');
    await userEvent.click(screen.getByRole('button', { name: 'برگهٔ داده (Excel)' }));
    expect(await screen.findByRole('status')).toHaveTextContent('فایل آماده شد.');
    expect(n.callsOf('plugin:dialog|save').at(-1)).toEqual({
      options: { defaultPath: 'costs-2026-12-16-2026-12-18.xlsx', filters: [{ name: 'برگهٔ داده (Excel)', extensions: ['xlsx'] }] },
    });
    expect(n.callsOf('costs_save')).toEqual([
      { tenant: 't1', business: 'b1', days: 30, mine: false, person: null, kind: 'xlsx', path: '/home/sara/گزارش.xlsx' },
    ]);
    n.fail('costs_save', 'workspace.io');
    await userEvent.click(screen.getByRole('button', { name: 'CSV' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    expect(screen.queryByText('فایل آماده شد.')).toBeNull();
    expect(screen.getByRole('region', { name: 'خلاصه' })).toBeInTheDocument();
  });
});
