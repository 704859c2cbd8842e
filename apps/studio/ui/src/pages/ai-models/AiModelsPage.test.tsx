import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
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

  it('keeps a choice in its field until a list read after its save shows it, and sends it once', async () => {
    const models = [...catalog.models, m('p2', 'image')];
    const listWith = (mine: [string, string][], brandChoices: [string, string][]): Catalog => ({
      ...catalog,
      models,
      choices: { mine, brand: brandChoices },
    });
    const n = signedInNative([b1], b1)
      .hold('ai_catalog')
      .hold('ai_choose')
      .onUntyped('access_view', { access: { level: 2, permissions: [] } });
    // Answers every read asked so far with `list`.
    const answerReads = (list: Catalog) =>
      act(async () => {
        while (n.pendingCalls('ai_catalog').length > 0) n.resolveNextUntyped('ai_catalog', list);
      });
    renderApp(n, '/ai-models');
    await waitFor(() => expect(n.pendingCalls('ai_catalog').length).toBeGreaterThan(0));
    await answerReads(listWith([], []));
    const text = await screen.findByRole('group', { name: 'نوشتن متن پست' });
    const image = screen.getByRole('group', { name: 'ساخت تصویر' });
    const brandImage = within(image).getByLabelText<HTMLSelectElement>('پیش‌فرض برند');

    // The first choice is saved; the list it asks for is still on its way when the second is made.
    await userEvent.selectOptions(within(text).getByLabelText('انتخاب من'), 'w1');
    await act(async () => n.resolveNextUntyped('ai_choose', null));
    await screen.findByText('انتخاب ذخیره شد.');
    await waitFor(() => expect(brandImage).toBeEnabled());
    const before = n.pendingCalls('ai_catalog').length;
    expect(before).toBeGreaterThan(0);
    await userEvent.selectOptions(brandImage, 'p1');
    expect(brandImage).toHaveValue('p1');
    // The same change again while it saves sends nothing more.
    fireEvent.change(brandImage, { target: { value: 'p1' } });
    expect(n.callsOf('ai_choose')).toEqual([
      { role: 'text', model: 'w1', brandDefault: false },
      { role: 'image', model: 'p1', brandDefault: true },
    ]);
    // The list read before the save lands without it: the field keeps the choice on its way.
    await answerReads(listWith([['text', 'w1']], []));
    expect(brandImage).toHaveValue('p1');
    expect(within(text).getByLabelText('انتخاب من')).toHaveValue('w1');
    await act(async () => n.resolveNextUntyped('ai_choose', null));
    await waitFor(() => expect(n.pendingCalls('ai_catalog').length).toBeGreaterThan(0));
    await answerReads(listWith([['text', 'w1']], [['image', 'p1']]));
    expect(image).toHaveTextContent('(پیش‌فرض برند)');
    expect(brandImage).toHaveValue('p1');

    // A refused choice leaves the field with the stored one.
    await waitFor(() => expect(brandImage).toBeEnabled());
    await userEvent.selectOptions(brandImage, 'p2');
    expect(brandImage).toHaveValue('p2');
    await act(async () => n.rejectNext('ai_choose', { code: 'server.error', params: {} }));
    await waitFor(() => expect(brandImage).toHaveValue('p1'));
    expect(screen.getByRole('alert')).toBeInTheDocument();
    expect(n.callsOf('ai_choose')).toHaveLength(3);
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

