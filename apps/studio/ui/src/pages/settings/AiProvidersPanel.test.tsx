import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { SyncView } from '../../core/commands.gen';
import { FakeNative } from '../../testing/fakeNative';
import { AiProvidersPanel, pinOf, tierText, type CloudView, type Provider } from './AiProvidersPanel';

const provider = (id: string, extra: Partial<Provider> = {}): Provider => ({
  id,
  name: id.toUpperCase(),
  endpoint: `https://${id}.example/v1`,
  enabled: true,
  key_saved: true,
  models: 3,
  shared: false,
  origin: 'user',
  api: '',
  preferred: false,
  ...extra,
});

const sync = (owner: boolean): SyncView => ({
  at: null,
  owner,
  error: null,
  roles: [],
  stopped: [],
  added: [],
  registry_revision: null,
  registry_written: false,
  changed_here: [],
  notices: [],
});

const cloudView = (providers: Provider[], extra: Partial<CloudView> = {}): CloudView => ({
  mode: 'cloud',
  providers,
  discovered: 2,
  discovered_at: null,
  added: [],
  removed: [],
  tasks: { write: [{ provider: 'a', model: 'm|x' }] },
  details: { write: [{ provider: 'a', model: 'm|x', latency_ms: 1250, quality: 0.9, success: null, price_in: null, per_image: null, tiers: ['fast'] }] },
  pinned: { write: { provider: 'a', model: 'm|x' } },
  options: { write: [{ provider: 'a', model: 'm|x' }, { provider: 'a', model: 'plain' }] },
  sync: sync(true),
  via_pelmora: {},
  ...extra,
});

function open(view: CloudView) {
  const n = new FakeNative()
    .on('cloud_status', view)
    .on('cloud_directory', [])
    // An emptied pin is left out of the view, as the native side writes it.
    .on('cloud_pin', ({ task, provider, model }) => cloudView(view.providers, { pinned: provider ? { [task]: { provider, model } } : {} }));
  n.install();
  render(<AiProvidersPanel />);
  return n;
}

describe('AI providers helpers', () => {
  it.each([
    ['a|m|x', { provider: 'a', model: 'm|x' }],
    ['a|m', { provider: 'a', model: 'm' }],
    ['', { provider: '', model: '' }],
  ])('pin %j', (value, pin) => expect(pinOf(value)).toEqual(pin));
  it('tier words', () => {
    expect(tierText(['best', 'balanced', 'fast', 'economical'])).toBe('بهترین از هر نظر');
    expect(tierText(['fast', 'economical'])).toBe('سریع، اقتصادی');
    expect(tierText([])).toBe('—');
  });
});

describe('AI providers panel', () => {
  it('an Anthropic provider is never shared; a non-owner sees every share switch disabled', async () => {
    open(cloudView([provider('a'), provider('c', { api: 'anthropic' })]));
    expect(await screen.findByRole('checkbox', { name: 'اشتراک A با پلمورا' })).toBeEnabled();
    expect(screen.getByRole('checkbox', { name: 'اشتراک C با پلمورا' })).toBeDisabled();
    expect(screen.getByText(/فقط روی همین رایانه به کار می‌رود/)).toBeInTheDocument();
  });

  it('for a non-owner the share switches are disabled with the hint', async () => {
    open(cloudView([provider('a')], { sync: sync(false) }));
    expect(await screen.findByRole('checkbox', { name: 'اشتراک A با پلمورا' })).toBeDisabled();
    expect(screen.getByText('فقط مالک برند می‌تواند کلید را با پلمورا به اشتراک بگذارد.')).toBeInTheDocument();
  });

  it('pinning sends the whole model after the first "|"; the automatic choice unpins', async () => {
    const user = userEvent.setup();
    const n = open(cloudView([provider('a')]));
    const list = (await screen.findAllByRole('combobox', { name: 'تغییر مدل' }))[0]!;
    expect(list).toHaveValue('a|m|x');
    await user.selectOptions(list, 'انتخاب خودکار (پیشنهادی)');
    expect(n.calls.find((c) => c.command === 'cloud_pin')?.args).toEqual({ task: 'write', provider: '', model: '' });
    expect(await screen.findByText('ذخیره شد.')).toBeInTheDocument();
    await user.selectOptions(screen.getAllByRole('combobox', { name: 'تغییر مدل' })[0]!, 'm|x — A');
    expect(n.calls.filter((c) => c.command === 'cloud_pin').at(-1)?.args).toEqual({ task: 'write', provider: 'a', model: 'm|x' });
  });

  it('with every provider off, finding models again waits with its hint', async () => {
    open(cloudView([provider('a', { enabled: false })]));
    const rediscover = await screen.findByRole('button', { name: 'یافتن دوبارهٔ مدل‌ها' });
    expect(rediscover).toBeDisabled();
    expect(screen.getByText('برای یافتن مدل‌ها دست‌کم یک ارائه‌دهندهٔ روشن با کلید لازم است.')).toBeInTheDocument();
    const row = screen.getByText('A').closest('li')!;
    expect(within(row).getByText('خاموش')).toBeInTheDocument();
  });

  it('a failed discovery after an add says the provider and key were saved', async () => {
    const user = userEvent.setup();
    const n = open(cloudView([], { discovered: 0 }));
    n.on('cloud_provider_add', cloudView([provider('a', { models: 0 })], { discovered: 0 })).fail('cloud_discover', 'cloud.key_rejected');
    await user.type(await screen.findByLabelText('کلید سرویس'), 'sk-1');
    await user.click(screen.getByRole('button', { name: 'افزودن و یافتن مدل‌ها' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/ارائه‌دهنده و کلید ذخیره شده‌اند\.$/);
    expect(n.calls.find((c) => c.command === 'cloud_provider_add')?.args).toEqual({
      name: 'AvalAI',
      endpoint: 'https://api.avalai.ir/v1',
      key: 'sk-1',
      api: '',
    });
  });
});
