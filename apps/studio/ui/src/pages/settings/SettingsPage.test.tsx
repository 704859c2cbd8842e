import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { errorText } from '../../core/errors';
import { err } from '../../testing/fakeNative';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { saveFileDialog } from '../../widgets/fileDialog';
import { FLASH_MS } from '../../widgets/hooks';
import { tabOfHash } from './SettingsPage';
import { accessView } from '../../testing/workRecords';

const b1 = brand('b1', 'کافه');

const account = {
  role: 'owner',
  brand: 'کافه',
  usage: null,
  plan: null,
  own_keys_allowed: null,
  storage_near_full: false,
  limits: [],
  at: null,
  error: null,
};

function native(extra: { developer?: boolean; brand?: boolean } = {}) {
  return signedInNative([b1], extra.brand === false ? undefined : b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: 'http://127.0.0.1:9000', allowed_folders: ['/home/sara/عکس‌ها'] })
    .on('studio_mode', { developer: extra.developer === true })
    .on('model_key_status', { saved: true, endpoint: 'http://127.0.0.1:9000' })
    .on('account_status', account)
    .on('toast_enabled', true)
    .on('toast_set_enabled', null)
    .on('web_search_status', [{ id: 'brave', name: 'Brave Search', saved: false }])
    .on('save_settings', null);
}

const open = async (path = '/settings', n = native()) => {
  renderApp(n, path);
  await screen.findByRole('heading', { level: 1, name: 'تنظیمات' });
  return n;
};

/** Runs `body` with the page's scrolling recorded instead of done. */
async function withScrollSpy(body: (scroll: ReturnType<typeof vi.fn>) => Promise<void>) {
  const scroll = vi.fn();
  const before = Element.prototype.scrollIntoView;
  Element.prototype.scrollIntoView = scroll;
  try {
    await body(scroll);
  } finally {
    Element.prototype.scrollIntoView = before;
  }
}

const selectedTab = () => screen.getByRole('tab', { selected: true }).id;

describe('settings tabs', () => {
  it.each([
    ['#web-search', 'ai'],
    ['#about', 'computer'],
    ['#%61bout', 'computer'],
    ['#toast-title', 'account'],
    ['#nothing', undefined],
    ['', undefined],
    ['#%E0%A4%A', undefined],
  ])('%s selects %s', (hash, tab) => expect(tabOfHash(hash)).toBe(tab));

  it.each([
    ['/settings', 'settings-tab-account'],
    ['/settings#nothing', 'settings-tab-account'],
    ['/settings#web-search', 'settings-tab-ai'],
    ['/settings#folders', 'settings-tab-computer'],
  ])('%s opens %s', async (path, tab) => {
    await open(path);
    expect(selectedTab()).toBe(tab);
  });

  it('"/settings#about" selects its tab, scrolls to the section and flashes it', () =>
    withScrollSpy(async (scroll) => {
      // The page loads on a clock that moves by itself; the flash's end is reached by moving it on.
      vi.useFakeTimers({ shouldAdvanceTime: true });
      try {
        await open('/settings#about');
        expect(selectedTab()).toBe('settings-tab-computer');
        await waitFor(() => expect(document.getElementById('about')).toHaveClass('assistant-flash'));
        expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'start' });
        act(() => {
          vi.advanceTimersByTime(FLASH_MS);
        });
        expect(document.getElementById('about')).not.toHaveClass('assistant-flash');
      } finally {
        vi.useRealTimers();
      }
    }));

  it('arrow keys move between the tabs right to left, wrapping around, and the focus follows', async () => {
    const user = userEvent.setup();
    await open();
    screen.getByRole('tab', { name: 'حساب و تیم' }).focus();
    await user.keyboard('{ArrowRight}');
    expect(selectedTab()).toBe('settings-tab-computer');
    await waitFor(() => expect(document.activeElement?.id).toBe('settings-tab-computer'));
    await user.keyboard('{ArrowLeft}');
    await user.keyboard('{ArrowLeft}');
    expect(selectedTab()).toBe('settings-tab-ai');
    await waitFor(() => expect(document.activeElement?.id).toBe('settings-tab-ai'));
    expect(screen.getByRole('tabpanel', { name: 'هوش مصنوعی' })).toBeVisible();
  });

  it('without a brand the account tab has no account box', async () => {
    await open('/settings', native({ brand: false }).on('account_status', () => {
      throw err('auth.brand_unavailable');
    }));
    expect(await screen.findByText(/اعلان دسکتاپ برای/)).toBeInTheDocument();
    expect(screen.queryByText('مالک')).toBeNull();
  });

  it.each([
    [true, ['تیم برند', 'امنیت حساب', 'سابقهٔ فعالیت']],
    [false, ['امنیت حساب']],
  ])('with a selected brand %s, the account tab holds %j of the team and account sections', async (withBrand, headings) => {
    const n = native({ brand: withBrand })
      .on('access_view', accessView(['audit.read_brand']))
      .on('team_members', { members: [], assignable_roles: [], can_manage: false })
      .on('account_sessions', [])
      .on('account_mfa_status', { enabled: false, pending: false, recovery_left: 0 })
      .on('activity_list', { items: [], next: null });
    await open('/settings', n);
    const tab = screen.getByRole('tabpanel', { name: 'حساب و تیم' });
    await waitFor(() => {
      const shown = within(tab)
        .getAllByRole('heading', { level: 2 })
        .map((h) => h.textContent ?? '');
      expect(shown.filter((h) => ['تیم برند', 'امنیت حساب', 'سابقهٔ فعالیت'].includes(h))).toEqual(headings);
    });
  });
});

describe('saving', () => {
  it('outside developer mode the stored endpoint and server go back unchanged; a removed folder is only gone once saved', async () => {
    const user = userEvent.setup();
    const n = await open('/settings#folders');
    const folders = screen.getByRole('tabpanel', { name: 'این رایانه' });
    expect(await within(folders).findByText('عکس‌ها')).toBeInTheDocument();
    await user.click(within(folders).getByRole('button', { name: 'حذف' }));
    expect(within(folders).getByText('هنوز پوشه‌ای اضافه نشده')).toBeInTheDocument();
    await user.click(within(folders).getByRole('button', { name: 'ذخیره تنظیمات' }));
    expect(await screen.findByRole('status', { name: '' })).toHaveTextContent('تنظیمات ذخیره شد ✓');
    const saved = n.calls.find((c) => c.command === 'save_settings')!.args.settings as Record<string, unknown>;
    expect(saved).toMatchObject({ allowed_folders: [], llm_endpoint: 'http://127.0.0.1:9000', language: 'fa', server_url: 'https://cloud.test' });
  });

  it('a folder another program granted since the page was read stays; the person\'s own additions and removals go on top', async () => {
    const user = userEvent.setup();
    const n = await open('/settings#folders', native().onUntyped('plugin:dialog|open', '/home/sara/طرح‌ها'));
    const folders = screen.getByRole('tabpanel', { name: 'این رایانه' });
    expect(await within(folders).findByText('عکس‌ها')).toBeInTheDocument();
    // The library curator grants its folder while the page is open.
    n.on('get_settings', {
      server_url: 'https://cloud.test',
      language: 'fa',
      llm_endpoint: 'http://127.0.0.1:9000',
      allowed_folders: ['/home/sara/عکس‌ها', '/srv/library'],
    });
    await user.click(within(folders).getByRole('button', { name: 'حذف' }));
    await user.click(within(folders).getByRole('button', { name: '+ افزودن پوشه' }));
    expect(await within(folders).findByText('طرح‌ها')).toBeInTheDocument();
    await user.click(within(folders).getByRole('button', { name: 'ذخیره تنظیمات' }));
    expect(await screen.findByRole('status', { name: '' })).toHaveTextContent('تنظیمات ذخیره شد ✓');
    const saved = n.calls.find((c) => c.command === 'save_settings')!.args.settings as Record<string, unknown>;
    expect(saved.allowed_folders).toEqual(['/srv/library', '/home/sara/طرح‌ها']);
  });

  it('a refused save says why', async () => {
    const user = userEvent.setup();
    await open('/settings#folders', native().fail('save_settings', 'workspace.io'));
    await user.click(screen.getByRole('button', { name: 'ذخیره تنظیمات' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/^خطا در ذخیره: /);
  });
});

describe('about and update', () => {
  it('a check without a newer release says so; with one it offers the install, whose failure is shown', async () => {
    const user = userEvent.setup();
    const n = await open('/settings#about', native().on('update_check', { current: '0.6.9', version: null, notes: '' }));
    expect(await screen.findByText('0.6.9'.replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[Number(d)]!))).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'بررسی نسخهٔ تازه' }));
    expect(await screen.findByText('نسخهٔ شما تازه‌ترین است.')).toBeInTheDocument();

    n.on('update_check', { current: '0.6.9', version: '0.7.0', notes: 'بهتر شد' }).fail('update_install', 'update.install_failed');
    await user.click(screen.getByRole('button', { name: 'بررسی نسخهٔ تازه' }));
    expect(await screen.findByText('نسخهٔ تازهٔ ۰.۷.۰ آماده است.')).toBeInTheDocument();
    expect(screen.getByText('بهتر شد')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'نصب نسخهٔ ۰.۷.۰' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'نصب نسخهٔ ۰.۷.۰' })).toBeEnabled();
  });
});

describe('developer model key', () => {
  it('an endpoint that differs only in case or a trailing slash is not a change', async () => {
    const user = userEvent.setup();
    await open('/settings#cloud-providers', native({ developer: true }));
    const field = await screen.findByLabelText('درگاه LLM');
    await user.clear(field);
    await user.type(field, 'HTTP://127.0.0.1:9000/');
    expect(screen.queryByText(/نشانی مدل تغییر کرده است/)).toBeNull();
    await user.type(field, '1');
    expect(screen.getByText(/نشانی مدل تغییر کرده است/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'حذف کلید' })).toBeDisabled();
  });
});

describe('sections of the tabs', () => {
  it('a section whose reading failed names itself before the error\u2019s sentence', async () => {
    const refused = () => {
      throw err('server.error');
    };
    const n = native()
      .on('team_members', refused)
      .on('account_sessions', refused)
      .on('activity_list', refused)
      // Only the sync's error matters here; the rest of the view is left out.
      .onUntyped('cloud_status', { mode: 'cloud', providers: [], sync: { at: 1_700_000_000, error: 'server.error' } });
    await open('/settings', n);
    const sentence = errorText(err('server.error'));
    const alerts = () => screen.queryAllByRole('alert', { hidden: true }).map((a) => a.textContent);
    for (const named of ['فهرست تیم برند خوانده نشد', 'وضعیت امنیت حساب خوانده نشد', 'همگام‌سازی با پلمورا انجام نشد'])
      await waitFor(() => expect(alerts()).toContain(`${named}: ${sentence}`));
    expect(alerts()).not.toContain(sentence);
  });


  it('"/settings#web-search" opens the AI tab on the web search box', () =>
    withScrollSpy(async (scroll) => {
      await open('/settings#web-search');
      const box = await screen.findByRole('region', { name: 'جست‌وجوی وب' });
      expect(box.id).toBe('web-search');
      expect(screen.getByRole('tabpanel', { name: 'هوش مصنوعی' })).toContainElement(box);
      await waitFor(() => expect(scroll).toHaveBeenCalled());
    }));
});

describe('file dialogs', () => {
  it('saveFileDialog passes the options through and answers null for a cancel', async () => {
    const n = signedInNative([]).on('plugin:dialog|save', null);
    n.install();
    await expect(saveFileDialog({ defaultPath: 'x.json', filters: [{ name: 'فایل داده', extensions: ['json'] }] })).resolves.toBeNull();
    expect(n.calls.at(-1)).toEqual({
      command: 'plugin:dialog|save',
      args: { options: { defaultPath: 'x.json', filters: [{ name: 'فایل داده', extensions: ['json'] }] } },
    });
    n.on('plugin:dialog|save', '/home/sara/x.json');
    await expect(saveFileDialog({})).resolves.toBe('/home/sara/x.json');
  });
});
