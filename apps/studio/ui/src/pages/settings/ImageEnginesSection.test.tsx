import { StrictMode } from 'react';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { noComfy } from '../../testing/comfy';
import { FakeNative } from '../../testing/fakeNative';
import { EngineStagePanel } from './EngineStagePanel';
import type { CloudView, EnginesView, SetView } from '../../core/commands.gen';
import { ImageEnginesSection, licenceVerdictBadge } from './ImageEnginesSection';
import { ImageRouteChooser, nowSentence } from './ImageRouteChooser';
import type { RouteView } from './imageRoutes';

const set = (id: string, extra: Partial<SetView> = {}): SetView => ({
  id,
  title_fa: `مجموعهٔ ${id}`,
  benefit_fa: 'سود',
  tasks: ['generate'],
  models: [id],
  bytes: 2_500_000_000,
  min_vram_gb: 8,
  place: 'recommended',
  fits: true,
  gated: false,
  verdict: { verdict: 'allowed', duties: [] },
  licences: [{ id: 'mit', name: 'MIT', url: 'https://x.test/mit', clauses_fa: '' }],
  installed: false,
  ...extra,
});

const view = (extra: Partial<EnginesView> = {}): EnginesView => ({
  catalog_version: 3,
  checked: '2026-01-01',
  machine: { gpu: 'RTX 4070', vendor: 'nvidia', vram_gb: 12, ram_gb: 32, driver: 581, compute: 8.9 },
  tier: { id: 't2', title_fa: 'ردهٔ ۲', scenario_fa: 'کار روزانه', notes_fa: [], build: null },
  situation: { commercial: null, revenue_under_5m: null, sanctioned: null, vendor_licences: [] },
  questions: ['sanctioned'],
  sets: [
    set('zimage'),
    set('klein', { place: 'optional', verdict: { verdict: 'needs_answer', question: 'sanctioned' }, gated: true }),
    set('flux2', { place: 'other', fits: false, min_vram_gb: 32, verdict: { verdict: 'not_allowed', reason: 'sanctions' } }),
  ],
  ...extra,
});

const route = (extra: Partial<RouteView> = {}): RouteView => ({
  choice: { generate: 'auto', edit: 'auto', cutout: 'auto' },
  route: {
    generate: { engine: 'comfy', ready: true, fallback: true },
    edit: { engine: 'comfy', ready: false, fallback: false },
    cutout: { engine: 'onnx', ready: true, fallback: false },
  },
  comfy_known: true,
  onnx_cutout: true,
  cloud_generate: false,
  cloud_edit: false,
  ...extra,
});

function mount(native: FakeNative, node = <ImageEnginesSection />) {
  native.install();
  return render(
    <StrictMode>
      <MemoryRouter>{node}</MemoryRouter>
    </StrictMode>,
  );
}

describe('licenceVerdictBadge', () => {
  it('reads each verdict', () => {
    expect(licenceVerdictBadge({ verdict: 'allowed', duties: [] })).toEqual({ label: 'مجاز', detail: '', tone: 'ok' });
    const duty = licenceVerdictBadge({ verdict: 'allowed', duties: ['review_outputs', 'ai_disclosure'] });
    expect(duty.tone).toBe('duty');
    expect(duty.detail.split('؛ ')).toHaveLength(2);
    expect(licenceVerdictBadge({ verdict: 'not_allowed', reason: 'later' })).toEqual({ label: 'برای این برند مجاز نیست', detail: '', tone: 'no' });
    expect(licenceVerdictBadge({ verdict: 'needs_answer', question: 'revenue' }).detail).toContain('«سقف درآمد»');
    expect(licenceVerdictBadge({ verdict: 'needs_answer', question: 'odd' }).detail).toContain('«odd»');
  });
});

describe('ImageEnginesSection', () => {
  it('shows the tier, the sets by group and their verdicts', async () => {
    mount(new FakeNative().on('image_engines_view', view()).on('image_route_read', route()));
    expect(await screen.findByText('ردهٔ ۲')).toBeInTheDocument();
    expect(screen.getByText(/RTX 4070، ۱۲ گیگابایت حافظهٔ گرافیک، ۳۲ گیگابایت حافظهٔ رایانه، درایور ۵۸۱/)).toBeInTheDocument();
    const recommended = screen.getByRole('list', { name: 'پیشنهاد برای این رایانه' });
    expect(within(recommended).getByText('مجاز')).toHaveAttribute('data-tone', 'ok');
    expect(within(recommended).getByText(/ساخت پس‌زمینه · ۲٫۵|ساخت پس‌زمینه · ۲\.۵/)).toBeInTheDocument();
    const optional = screen.getByRole('list', { name: 'بهبود‌های اختیاری' });
    expect(within(optional).getByText(/«کشور محل کار»/)).toBeInTheDocument();
    expect(within(optional).getByText(/هاگینگ‌فیس/)).toBeInTheDocument();
    const other = screen.getByRole('list', { name: 'مدل‌های دیگر' });
    expect(within(other).getByRole('note')).toHaveTextContent('بند تحریم');
    expect(within(other).getByText(/دست‌کم ۳۲ گیگابایت/)).toBeInTheDocument();
    expect(screen.getByText(/نسخهٔ ۳ است/)).toBeInTheDocument();
  });

  it('sends the whole situation with one answer changed, null for not yet', async () => {
    const answered = view({ situation: { commercial: true, revenue_under_5m: null, sanctioned: false, vendor_licences: [] } });
    const n = new FakeNative().on('image_engines_view', view()).on('image_route_read', route()).on('licence_situation_set', answered);
    mount(n);
    const commercial = await screen.findByRole('group', { name: /تجاری است؟/ });
    await userEvent.click(within(commercial).getByLabelText('بله'));
    expect(await screen.findByText('پاسخ‌ها ثبت شد و مجوز مدل‌ها دوباره سنجیده شد.')).toBeInTheDocument();
    expect(n.callsOf('licence_situation_set')).toEqual([
      { situation: { commercial: true, revenue_under_5m: null, sanctioned: null, vendor_licences: [] } },
    ]);
    await userEvent.click(within(commercial).getByLabelText('هنوز نمی‌گویم'));
    await waitFor(() => expect(n.callsOf('licence_situation_set')).toHaveLength(2));
    expect(n.callsOf('licence_situation_set')[1]).toEqual({
      situation: { commercial: null, revenue_under_5m: null, sanctioned: false, vendor_licences: [] },
    });
    await userEvent.click(screen.getByLabelText('Alibaba Cloud'));
    await waitFor(() => expect(n.callsOf('licence_situation_set')).toHaveLength(3));
    expect((n.callsOf('licence_situation_set')[2]!.situation as { vendor_licences: string[] }).vendor_licences).toEqual(['qwen']);
  });

  it('says what failed when the PC cannot be read, and shows a refused answer', async () => {
    const n = new FakeNative().fail('image_engines_view', 'auth.brand_unavailable').on('image_route_read', route());
    mount(n);
    expect(await screen.findByRole('alert')).toHaveTextContent('توان این رایانه برای ساخت تصویر خوانده نشد');
    n.on('image_engines_view', view()).fail('licence_situation_set', 'licence.situation_invalid');
    n.emit('image-engine');
    await userEvent.click(within(await screen.findByRole('group', { name: /تحریم جامع/ })).getByLabelText('نه'));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
  });
});

describe('ImageRouteChooser', () => {
  it('says what serves each task now', () => {
    expect(nowSentence({ engine: 'none', ready: false, fallback: false }, 'cloud')).toContain('انتخاب نشده');
    expect(nowSentence({ engine: 'none', ready: false, fallback: false }, 'auto')).toContain('هیچ موتوری');
    expect(nowSentence({ engine: 'comfy', ready: true, fallback: true }, 'auto')).toContain('با سرویس ابری');
    expect(nowSentence({ engine: 'comfy', ready: true, fallback: false }, 'local')).toContain('روشنش می‌کند');
    expect(nowSentence({ engine: 'comfy', ready: false, fallback: false }, 'local')).toContain('پیدا نشد');
  });

  it('saves the whole choice with one task changed and shows the new route', async () => {
    const saved = route({
      choice: { generate: 'cloud', edit: 'auto', cutout: 'auto' },
      route: { ...route().route, generate: { engine: 'none', ready: false, fallback: false } },
    });
    const n = new FakeNative().on('image_route_read', route()).on('image_route_save', saved);
    mount(n, <ImageRouteChooser />);
    const generate = await screen.findByRole('group', { name: 'ساخت پس‌زمینه' });
    expect(within(generate).getByLabelText('خودکار')).toBeChecked();
    await userEvent.click(within(generate).getByLabelText('ابری'));
    expect(await screen.findByRole('status')).toHaveTextContent('ثبت شد؛');
    expect(n.callsOf('image_route_save')).toEqual([{ choice: { generate: 'cloud', edit: 'auto', cutout: 'auto' } }]);
    expect(within(generate).getByLabelText('ابری')).toBeChecked();
    expect(within(generate).getByText(/انتخاب نشده است/)).toBeInTheDocument();
  });

  it('shows nothing when the route cannot be read', async () => {
    const n = new FakeNative().fail('image_route_read', 'app.unknown');
    const { container } = mount(n, <ImageRouteChooser />);
    await waitFor(() => expect(n.callsOf('image_route_read').length).toBeGreaterThan(0));
    expect(container).toBeEmptyDOMElement();
  });
});

describe('ImageEnginesSection holds the ComfyUI boxes', () => {
  it('puts the panel, the assistants’ connection and the fix memory after the routes and before the questions', async () => {
    const n = new FakeNative()
      .on('image_engines_view', view({ tier: { ...view().tier, build: { id: 'nvidia', version: '0.42.1', bytes: 2e9, experimental: false, note_fa: '' } } }))
      .on('image_route_read', route())
      .on('comfy_status', noComfy)
      .on('comfy_install_status', { state: 'idle', step: '', item: '', done: 0, total: 0, error: null, ready: [] })
      .on('comfy_mcp_status', { state: 'unavailable', licence: '', source: '', version: '', comfy_cli: '', bytes: 0, mcp_exe: null, port: null, progress: { state: '', step: '', item: '', done: 0, total: 0, error: null } })
      .on('fix_memory_sync_view', { on: false, own: 0, synced: 0, state: null });
    const { container } = mount(n);
    const panel = await screen.findByRole('heading', { name: 'ComfyUI روی این رایانه' });
    const mcp = await screen.findByRole('heading', { name: 'اتصال دستیار‌ها به ComfyUI استودیو' });
    const memory = await screen.findByRole('heading', { name: 'حافظهٔ اصلاح‌ها با پلمورا' });
    const section = container.querySelector('#image-engines')!;
    for (const h of [panel, mcp, memory]) expect(section.contains(h)).toBe(true);
    const routes = await screen.findByText('هر کار کجا انجام شود');
    const questions = screen.getByText('وضعیت کار شما برای مجوز مدل‌ها');
    const order = [routes, panel, mcp, memory, questions];
    for (let i = 1; i < order.length; i++)
      expect(order[i - 1]!.compareDocumentPosition(order[i]!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    // The panel's install dialog offers the sets of the section's view.
    await userEvent.click(screen.getByRole('button', { name: 'نصب ComfyUI روی این رایانه' }));
    const boxes = screen.getAllByRole('checkbox').filter((b) => (b as HTMLInputElement).checked);
    expect(boxes.map((b) => b.closest('label')?.textContent ?? '').some((t) => t.includes('مجموعهٔ zimage'))).toBe(true);
  });

  it('shows none of them while the view cannot be read', async () => {
    mount(new FakeNative().fail('image_engines_view', 'app.unknown').on('comfy_status', noComfy));
    expect(await screen.findByText(/توان این رایانه برای ساخت تصویر خوانده نشد/)).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'ComfyUI روی این رایانه' })).toBeNull();
  });
});

describe('EngineStagePanel', () => {
  const cloud: CloudView = {
    providers: [{ id: 'p1', name: 'AvalAI', endpoint: 'https://p1.test', enabled: true, key_saved: true, models: 1, shared: false, origin: 'user', api: 'openai', preferred: false }],
    options: { image_generate: [{ provider: 'p1', model: 'gpt-image-1' }] },
    pinned: {},
    tasks: { image_generate: [{ provider: 'p1', model: 'gpt-image-1' }] },
    details: {
      image_generate: [
        { provider: 'p1', model: 'gpt-image-1', latency_ms: null, quality: 0.82, success: null, price_in: null, per_image: null, tiers: [] },
      ],
    },
    discovered: 0,
    discovered_at: null,
    added: [],
    removed: [],
    mode: 'direct',
    sync: { at: null, owner: false, error: null, roles: [], stopped: [], added: [], registry_revision: null, registry_written: false, changed_here: [], notices: [] },
    via_pelmora: {},
  };

  it('lists each stage with its engine and its cloud model', async () => {
    const n = new FakeNative()
      .on('image_route_read', route())
      .on('cloud_status', cloud)
      .on('image_route_save', route({ choice: { generate: 'auto', edit: 'local', cutout: 'auto' } }))
      .on('cloud_pin', cloud)
      .fail('comfy_status', 'app.unknown');
    mount(n, <EngineStagePanel />);
    expect(await screen.findByText('همین رایانه (مدل کوچک حذف پس‌زمینه)')).toBeInTheDocument();
    expect(screen.getByText('همین رایانه (ComfyUI)، ولی مدل‌هایش هنوز کامل نیست')).toBeInTheDocument();
    expect(screen.getByText('فقط روی همین رایانه (عکس محصول لازم است)')).toBeInTheDocument();
    const model = screen.getByLabelText('مدل ابری: ساخت پس‌زمینه');
    expect(within(model).getAllByRole('option')[0]).toHaveTextContent('خودکار (الان gpt-image-1 — AvalAI — کیفیت 82٪)');
    expect(screen.getByText('هنوز سرویس ابری وصل نیست.', { exact: false })).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByLabelText('کجا انجام شود: اصلاح بخشی از تصویر'), 'local');
    expect(await screen.findByText('ثبت شد؛ از کار بعدی همین‌طور انجام می‌شود.')).toBeInTheDocument();
    expect(n.callsOf('image_route_save')).toEqual([{ choice: { generate: 'auto', edit: 'local', cutout: 'auto' } }]);
    await userEvent.selectOptions(model, 'p1|gpt-image-1');
    expect(await screen.findByText('مدل ثبت شد.')).toBeInTheDocument();
    expect(n.callsOf('cloud_pin')).toEqual([{ task: 'image_generate', provider: 'p1', model: 'gpt-image-1' }]);
  });

  it('carries the repair banner while ComfyUI is broken, unless told to hide it', async () => {
    const broken = { ...noComfy, broken: true, repairable: false };
    const n = new FakeNative().on('image_route_read', route()).on('cloud_status', cloud).on('comfy_status', broken);
    const first = mount(n, <EngineStagePanel />);
    expect(await screen.findByRole('group', { name: 'تعمیر موتور تصویر' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'تعمیر موتور' })).toBeDisabled();
    first.unmount();
    mount(n, <EngineStagePanel hideRepair />);
    await screen.findByRole('heading', { name: 'موتور هر مرحله' });
    expect(screen.queryByRole('group', { name: 'تعمیر موتور تصویر' })).toBeNull();
  });
});
