import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import type { BrandAccessView, QuotaRow } from '../../core/commands.gen';
import { groupsOf, sinceDate } from './UsagePage';

const b1 = brand('b1', 'کافه');

const access = (permissions: string[]): BrandAccessView => ({
  brand: 'b1',
  access: { roles: [], permissions, level: 0, org_wide: false, brand_role: null, human_only: [] },
  at: null,
  error: null,
});
const quota = (q: Pick<QuotaRow, 'kind' | 'scope' | 'scope_id' | 'period' | 'used' | 'limit_units' | 'percent' | 'level'>): QuotaRow => ({
  warn_pct: 80,
  ...q,
});
const tenantQuota = quota({ kind: 'ai_jobs', scope: 'tenant', scope_id: 't1', period: 'day', used: 5, limit_units: 10, percent: 50, level: 'warn' });
const noUse = { use_by_kind: [], use_by_user: [] };

function native(permissions: string[]) {
  return (
    signedInNative([b1], b1)
      .on('access_view', access(permissions))
      // a row that is not a record is dropped by the page
      .onUntyped('usage_summary', { by: 'kind', total: 12, items: [{ key: 'image_jobs', name: '', units: 12, events: 12 }, 'x'] })
      .on('usage_status', [quota({ kind: 'image_jobs', scope: 'brand', scope_id: 'b1', period: 'month', used: 70, limit_units: 100, percent: 70, level: 'ok' })])
      .on('usage_quotas', { items: [tenantQuota], kinds: [], can_edit: false })
      .on('usage_statements', [{ period: '2026-11', created: 0 }])
      .on('usage_statement_make', {
        period: '2026-12',
        opening: 5,
        net: -2,
        closing: 3,
        by_kind: [{ kind: 'admin_grant', entries: 1, net: -2 }],
        use_by_brand: [{ key: '', name: '', units: 4, events: 1 }],
        ...noUse,
      })
  );
}

describe('usage page', () => {
  it('only counts the person without the brand or billing rights', async () => {
    const n = native([]);
    renderApp(n, '/usage');
    await screen.findByText('مصرف بر پایهٔ نوع مصرف — جمع ۱۲');
    const scope = screen.getByLabelText('دیدنِ مصرفِ');
    expect(within(scope).getAllByRole('option').map((o) => o.textContent)).toEqual(['خودم']);
    expect(screen.queryByText('همهٔ سقف‌های این برند و سازمان')).toBeNull();
    expect(screen.queryByText('صورت‌حساب ماهانه')).toBeNull();
    expect(n.callsOf('usage_summary')[0]).toEqual({
      query: { mine: true, organisation: false, by: 'kind', since: sinceDate(30), until: '', kind: '', business: '' },
    });
    expect(screen.getByText(/کار تصویر \(این برند، ماهانه\): ۷۰ از ۱۰۰ — در حد مجاز/)).toBeInTheDocument();
  });

  it('offers the brand group to the organisation only, and makes a statement', async () => {
    const n = native(['usage.read_brand', 'billing.read']);
    renderApp(n, '/usage');
    await screen.findByText('همهٔ سقف‌های این برند و سازمان');
    await userEvent.selectOptions(screen.getByLabelText('دیدنِ مصرفِ'), 'organisation');
    expect(within(screen.getByLabelText('بر پایهٔ')).getByRole('option', { name: 'برند' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'ساخت صورت‌حساب ماه' }));
    expect(await screen.findByText('شارژ دستی (۱ ثبت)')).toBeInTheDocument();
    expect(screen.getByText('سطح سازمان')).toBeInTheDocument();
    expect(screen.getByText('ماه‌های ساخته‌شده: 2026-11')).toBeInTheDocument();
  });

  it('opens the panel for whoever may change the quotas, and says why it could not', async () => {
    const n = native(['usage.read_brand'])
      .on('usage_quotas', { items: [tenantQuota], kinds: [], can_edit: true })
      .fail('open_panel', 'server.unreachable');
    renderApp(n, '/usage');
    await userEvent.click(await screen.findByRole('button', { name: 'باز کردن پنل پلمورا' }));
    expect(n.callsOf('open_panel')).toEqual([{ serverUrl: 'https://cloud.test' }]);
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });

  it('keeps the binding limits on an event that is not a list', async () => {
    const n = native([]);
    renderApp(n, '/usage');
    await screen.findByText(/۷۰ از ۱۰۰/);
    act(() => n.emitUntyped('usage-status', { nope: 1 }));
    expect(screen.getByText(/۷۰ از ۱۰۰/)).toBeInTheDocument();
    act(() => n.emit('usage-status', []));
    await waitFor(() => expect(screen.queryByText(/۷۰ از ۱۰۰/)).toBeNull());
  });

  it('computes since in UTC and groups by scope', () => {
    expect(sinceDate(1, Date.UTC(2026, 0, 1, 0, 30))).toBe('2025-12-31');
    expect(groupsOf('brand')).not.toContain('brand');
    expect(groupsOf('organisation')).toContain('brand');
  });

  it('shows the sum of the range chosen last when an earlier range answers later', async () => {
    const n = native([]).hold('usage_summary');
    renderApp(n, '/usage');
    await screen.findByText('در حال خواندن…');
    const before = n.pendingCalls('usage_summary').length;
    await userEvent.selectOptions(screen.getByLabelText('بازه'), '7');
    await waitFor(() => expect(n.pendingCalls('usage_summary').length).toBeGreaterThan(before));
    const calls = n.pendingCalls('usage_summary');
    await act(async () => calls.slice(before).forEach((c) => c.resolve({ by: 'kind', total: 3, items: [] })));
    await screen.findByText('مصرف بر پایهٔ نوع مصرف — جمع ۳');
    await act(async () => calls.slice(0, before).forEach((c) => c.resolve({ by: 'kind', total: 40, items: [] })));
    expect(screen.getByText('مصرف بر پایهٔ نوع مصرف — جمع ۳')).toBeInTheDocument();
  });
});

