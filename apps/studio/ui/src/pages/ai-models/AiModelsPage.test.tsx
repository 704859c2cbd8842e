import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { AppProbe, appNow, brand, renderApp, signedInNative } from '../../testing/render';
import { modelInEffect, offeredModels, priceText, type Catalog, type CatalogModel } from './AiModelsPage';

const m = (id: string, kind: string, extra: Partial<CatalogModel> = {}): CatalogModel => ({
  id,
  kind,
  title: id,
  title_fa: '',
  maker: '',
  note_fa: '',
  roles: [],
  abilities: [],
  input: null,
  output: null,
  cached_input: null,
  per_image: null,
  ...extra,
});

const priced = { currency: 'USD', decimals: 2, rate_u: null, rate_at: null, rate_stale: false };

describe('model choices', () => {
  const models = [m('w1', 'chat', { roles: ['text'] }), m('w2', 'chat'), m('p1', 'image')];
  it('ignores a stored choice no longer offered', () => {
    const catalog: Catalog = { models, choices: { mine: [['text', 'gone']], brand: [['text', 'w2']] }, ...priced };
    expect(modelInEffect(catalog, 'text')).toMatchObject({ model: { id: 'w2' }, source: 'brand' });
    expect(modelInEffect({ ...catalog, choices: { mine: [['text', 'gone']], brand: [] } }, 'text')).toMatchObject({
      model: { id: 'w1' },
      source: 'default',
    });
    expect(modelInEffect({ ...catalog, models: [] }, 'image')).toBeNull();
  });

  it('offers all chat models for vision when none can see', () => {
    expect(offeredModels(models, 'vision').map((x) => x.id)).toEqual(['w1', 'w2']);
    expect(offeredModels([...models, m('v1', 'chat', { abilities: ['vision'] })], 'vision').map((x) => x.id)).toEqual(['v1']);
  });

  it('writes a tiny dollar price with six fraction digits', () => {
    expect(priceText(0.0000015, null, null)).toBe('$۰٫۰۰۰۰۰۲');
    expect(priceText(null, null, null)).toBe('—');
    expect(priceText(2, { code: 'IRR', decimals: 0, name_fa: 'ریال' }, 620_000_000)).toBe('۱٬۲۴۰ ریال');
  });
});

describe('ai models page', () => {
  const b1 = brand('b1', 'کافه');
  const catalog: Catalog = {
    models: [m('w1', 'chat', { title_fa: 'نویسنده', maker: 'Pelmora', roles: ['text'], input: 1.5 }), m('p1', 'image', { per_image: 0.04 })],
    choices: { mine: [], brand: [] },
    ...priced,
  };
  it('chooses a model for a task and, as owner, a brand default', async () => {
    const n = signedInNative([b1], b1)
      .onUntyped('ai_catalog', catalog)
      .onUntyped('ai_choose', null)
      .onUntyped('access_view', { access: { level: 2, permissions: [] } });
    renderApp(n, '/ai-models');
    const text = await screen.findByRole('group', { name: 'نوشتن متن پست' });
    expect(text).toHaveTextContent('اکنون: نویسنده — Pelmora (پیش‌فرض این کار)');
    await userEvent.selectOptions(within(text).getByLabelText('انتخاب من'), 'w1');
    await screen.findByText('انتخاب ذخیره شد.');
    await waitFor(() => expect(within(text).getByLabelText('پیش‌فرض برند')).toBeEnabled());
    await userEvent.selectOptions(within(text).getByLabelText('پیش‌فرض برند'), 'w1');
    await waitFor(() => expect(n.callsOf('ai_choose')).toHaveLength(2));
    expect(n.callsOf('ai_choose')).toEqual([
      { role: 'text', model: 'w1', brandDefault: false },
      { role: 'text', model: 'w1', brandDefault: true },
    ]);
  });

  it('leaves the brand default to the owner', async () => {
    renderApp(signedInNative([b1], b1).onUntyped('ai_catalog', catalog), '/ai-models');
    const text = await screen.findByRole('group', { name: 'نوشتن متن پست' });
    expect(within(text).queryByLabelText('پیش‌فرض برند')).toBeNull();
    expect(screen.getByText('پیش‌فرض برند را مالک برند تعیین می‌کند.')).toBeInTheDocument();
  });

  it('shows the models once a brand is chosen on the open page, and drops the catalogue of the brand before', async () => {
    const b2 = brand('b2', 'نانوایی');
    const n = signedInNative([b1, b2]).on('select_brand', null).hold('ai_catalog');
    renderApp(n, '/ai-models', <AppProbe />);
    await screen.findByText('اول یک برند انتخاب کنید؛ مدل‌ها برای هر برند جداست.');
    await act(() => appNow().selectBrand(b1));
    await waitFor(() => expect(n.pendingCalls('ai_catalog').length).toBeGreaterThan(0));
    const first = n.pendingCalls('ai_catalog').length;
    await act(() => appNow().selectBrand(b2));
    await waitFor(() => expect(n.pendingCalls('ai_catalog').length).toBeGreaterThan(first));
    const calls = n.pendingCalls('ai_catalog');
    const only = (id: string): Catalog => ({ ...catalog, models: [m(id, 'chat', { title_fa: id, roles: ['text'] })] });
    await act(async () => calls.slice(first).forEach((c) => c.resolve(only('برند-دو'))));
    await act(async () => calls.slice(0, first).forEach((c) => c.resolve(only('برند-یک'))));
    expect(await screen.findByRole('group', { name: 'نوشتن متن پست' })).toHaveTextContent('اکنون: برند-دو (پیش‌فرض این کار)');
  });
});

