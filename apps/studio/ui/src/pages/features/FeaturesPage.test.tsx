import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { capabilitiesOf } from './FeaturesPage';

const b1 = brand('b1', 'کافه');

const capabilities = [
  { id: 'calendar', title_fa: 'تقویم و زمان‌بندی', status: 'panel', panel: 'calendar' },
  { id: 'later', title_fa: 'کمپین‌ها', status: 'native', native: '/later' },
  { id: 'usage', title_fa: 'مصرف', status: 'native_panel', native: '/settings', panel: 'usage' },
];

const native = (withBrand: boolean) =>
  signedInNative([b1], withBrand ? b1 : undefined)
    .on('parity_view', { schema: 'pelmora.parity/1', capabilities })
    .on('open_panel_page', null);

describe('the parity view as read', () => {
  it.each<[string, unknown, unknown[]]>([
    ['no record', null, []],
    ['no list', { capabilities: 'x' }, []],
    ['the rows with an id, a title and a status', { capabilities: [null, 'x', { id: 'a', title_fa: 'الف' }, capabilities[0]] }, [capabilities[0]]],
    ['a route that is not text', { capabilities: [{ ...capabilities[1], native: 7 }, capabilities[2]] }, [capabilities[2]]],
  ])('%s', (_, view, rows) => expect(capabilitiesOf(view)).toEqual(rows));
});

describe('all features', () => {
  it('a panel-only feature has one primary button; the panel opens at its feature with the settings server', async () => {
    const user = userEvent.setup();
    const n = native(true);
    renderApp(n, '/features');
    const list = await screen.findByRole('list', { name: 'امکانات' });
    const calendar = within(list).getByText('تقویم و زمان‌بندی').closest('li')!;
    expect(within(calendar).getAllByRole('button')).toHaveLength(1);
    expect(within(calendar).getByText('در پنل پلمورا (داخل همین برنامه)')).toBeInTheDocument();
    await user.click(within(calendar).getByRole('button', { name: 'باز کردن «تقویم و زمان‌بندی» در پنل' }));
    expect(n.calls.find((c) => c.command === 'open_panel_page')?.args).toEqual({ serverUrl: 'https://cloud.test', feature: 'calendar' });
    // A route the program does not have yet gets no button.
    const campaigns = within(list).getByText('کمپین‌ها').closest('li')!;
    expect(within(campaigns).queryAllByRole('button')).toHaveLength(0);
    const usage = within(list).getByText('مصرف').closest('li')!;
    expect(within(usage).getAllByRole('button')).toHaveLength(2);
  });

  it('without a brand the panel buttons wait for one', async () => {
    renderApp(native(false), '/features');
    await screen.findByRole('heading', { level: 1, name: 'همهٔ امکانات و پنل' });
    expect(await screen.findByText('برای بازکردن صفحه‌های پنل، ابتدا یک برند انتخاب کنید.')).toBeInTheDocument();
  });

  it('a refused opening shows why', async () => {
    const user = userEvent.setup();
    renderApp(native(true).fail('open_panel_page', 'panel.open_failed'), '/features');
    await user.click(await screen.findByRole('button', { name: 'باز کردن «تقویم و زمان‌بندی» در پنل' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('پنل پلمورا باز نشد');
  });
});
