import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import type { AccountStatsItem, PageRead, ResearchOverview } from '../../core/commands.gen';
import { accountLine, shownPageText, viewsText } from './ResearchPage';

const b1 = brand('b1', 'کافه');

const overview: ResearchOverview = {
  competitors: [{ id: 'comp-1', name: 'کافه روبه‌رو', website: 'https://rival.example/', notes: '', origin: 'user', revision: 1 }],
  findings: [
    {
      id: 'ev-1',
      summary: 'ارزان‌تر است',
      subject_type: 'topic',
      subject: 'قیمت قهوه',
      observed_at: 1_742_000_000,
      assumption: false,
      source_url: 'https://rival.example/menu',
      collected_by: 'user',
    },
  ],
};

const stats = (id: string, over: Partial<AccountStatsItem>): AccountStatsItem => ({
  id,
  label: '',
  platform: 'instagram',
  observed: null,
  followers: null,
  followers_change: null,
  posts: null,
  views: null,
  ...over,
});

const pageRead = (url: string, text: string): PageRead => ({
  url,
  title: '',
  name: null,
  description: null,
  lang: 'fa',
  headings: [],
  text,
  text_cut: false,
  phones: [],
  emails: [],
  addresses: [],
  hours: [],
  socials: [],
  logo: null,
  theme_color: null,
  links: [],
});

function native() {
  return signedInNative([b1], b1)
    .on('research_overview', overview)
    .on('research_account_insights', [
      stats('a1', { label: '@naranj', followers: 1520, followers_change: -12, posts: 84 }),
      stats('a2', { platform: 'telegram', followers_change: 0 }),
    ])
    .on('web_search', [
      { title: 'نتیجهٔ یک', url: 'https://a.example/1', snippet: 'خلاصه' },
      { title: 'نتیجهٔ دو', url: 'https://a.example/2', snippet: '' },
    ])
    .on('research_read_page', pageRead('https://a.example/1', 'م'.repeat(4000)))
    .on('research_public', {
      network: 'telegram',
      title: 'کانال',
      source: 'https://t.me/s/cafe',
      audience: '۲ هزار عضو',
      posts: [
        { text: 'پ'.repeat(400), views: '900', url: 'https://t.me/cafe/1', date: '2026-12-01T10:00:00+00:00' },
        // the channel page writes large counts shortened
        { text: 'بی‌نشانی', views: '1.2K', url: '', date: '' },
      ],
    })
    .on('research_add_competitor', { id: 'comp-2' })
    .on('research_add_finding', { id: 'ev-2' });
}

const findingForm = () => screen.getByRole('form', { name: 'یافتهٔ تازه' });

describe('research page', () => {
  it('loads the overview, then the account figures, and shows the boxes', async () => {
    const n = native();
    renderApp(n, '/research');
    expect(await screen.findByText('ارزان‌تر است')).toBeInTheDocument();
    expect(screen.getByText(/دربارهٔ قیمت قهوه · .* · با منبع · تأیید‌نشده/)).toBeInTheDocument();
    expect(await screen.findByText('۱٬۵۲۰ مخاطب (−۱۲ نسبت به بار پیش)، ۸۴ پست')).toBeInTheDocument();
    // The second account: its platform for a label, an unknown audience, no change shown.
    expect(screen.getByText('telegram')).toBeInTheDocument();
    expect(screen.getByText('مخاطب نامعلوم')).toBeInTheDocument();
    expect(screen.getByRole('option', { name: 'کافه روبه‌رو' })).toBeInTheDocument();
    for (const title of ['جست‌وجو در وب', 'محتوای عمومی یک شبکه', 'آمار حساب‌های خود برند', 'رقبا', 'یافته‌ها'])
      expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    const loads = n.callsOf('research_overview').length;
    expect(n.callsOf('research_account_insights')).toHaveLength(loads);
    act(() => window.dispatchEvent(new Event('assistant-changed')));
    await waitFor(() => expect(n.callsOf('research_overview')).toHaveLength(loads + 1));
  });

  it('shows a failed overview with a retry, and a failed figures read as no accounts', async () => {
    const n = native().fail('research_overview', 'server.unreachable').fail('research_account_insights', 'server.failed');
    renderApp(n, '/research');
    expect(await screen.findByText('حسابی وصل نیست یا آماری هنوز گرفته نشده است.')).toBeInTheDocument();
    const alert = screen.getByRole('alert');
    n.on('research_overview', overview);
    await userEvent.click(within(alert).getByRole('button'));
    expect(await screen.findByText('ارزان‌تر است')).toBeInTheDocument();
  });

  it('searches from two letters, reads a result and uses it as the source', async () => {
    const n = native();
    renderApp(n, '/research');
    await screen.findByText('ارزان‌تر است');
    const box = screen.getByPlaceholderText('مثلاً: فروشگاه آنلاین مانتو پاییزی');
    const button = screen.getByRole('button', { name: 'جست‌وجو' });
    await userEvent.type(box, 'ک');
    expect(button).toBeDisabled();
    expect(screen.getByText('عبارت جست‌وجو را بنویسید.')).toBeInTheDocument();
    await userEvent.type(box, 'ا');
    expect(button).toBeEnabled();
    await userEvent.click(button);
    expect(n.callsOf('web_search')).toEqual([{ query: 'کا', count: 8 }]);
    const results = await screen.findByRole('list', { name: 'نتیجه‌های جست‌وجو' });
    await userEvent.click(within(results).getAllByRole('button', { name: 'خواندن صفحه' })[0]!);
    expect(n.callsOf('research_read_page')).toEqual([{ url: 'https://a.example/1' }]);
    // A page of 4000 characters shows 1500 and "…", titled by its address when it has no title.
    const read = await screen.findByRole('article', { name: 'صفحهٔ خوانده‌شده' });
    expect(within(read).getByRole('heading', { name: 'https://a.example/1' })).toBeInTheDocument();
    expect(within(read).getByText(`${'م'.repeat(1500)}…`)).toBeInTheDocument();
    await userEvent.click(within(findingForm()).getByLabelText('این فقط یک فرض است و منبعی ندارد'));
    await userEvent.click(within(read).getByRole('button', { name: 'منبع یافتهٔ تازه' }));
    expect(screen.getByLabelText('نشانی صفحهٔ منبع (با https)')).toHaveValue('https://a.example/1');
    expect(screen.getByLabelText('این فقط یک فرض است و منبعی ندارد')).not.toBeChecked();
    expect(document.activeElement?.id).toBe('finding-summary');
  });

  it('offers the key settings after a search without a key', async () => {
    const n = native().fail('web_search', 'web.search_no_key');
    renderApp(n, '/research');
    await screen.findByText('ارزان‌تر است');
    await userEvent.type(screen.getByPlaceholderText('مثلاً: فروشگاه آنلاین مانتو پاییزی'), 'کافه');
    await userEvent.click(screen.getByRole('button', { name: 'جست‌وجو' }));
    await userEvent.click(await screen.findByRole('button', { name: 'ثبت کلید جست‌وجو در تنظیمات' }));
    await waitFor(() => expect(pathNow()).toBe('/settings'));
  });

  it('fills an empty summary from a public post, never one already typed', async () => {
    const n = native();
    renderApp(n, '/research');
    await screen.findByText('ارزان‌تر است');
    await userEvent.type(screen.getByLabelText('نام کانال، مثل channel_name'), 'cafe');
    await userEvent.click(screen.getByRole('button', { name: 'خواندن' }));
    expect(n.callsOf('research_public')).toEqual([{ network: 'telegram', who: 'cafe' }]);
    const channel = await screen.findByRole('article', { name: 'کانال خوانده‌شده' });
    expect(within(channel).getByText(/ — بازدید ۹۰۰/)).toBeInTheDocument();
    expect(within(channel).getByText(/ — بازدید 1\.2K/)).toBeInTheDocument();
    // Only the post with an address can be a source.
    const sources = within(channel).getAllByRole('button', { name: 'منبع یافتهٔ تازه' });
    expect(sources).toHaveLength(1);
    const summary = screen.getByLabelText('آنچه یافته‌اید');
    await userEvent.click(sources[0]!);
    expect(summary).toHaveValue('پ'.repeat(300));
    await userEvent.clear(summary);
    await userEvent.type(summary, 'نوشتهٔ خودم');
    await userEvent.click(sources[0]!);
    expect(summary).toHaveValue('نوشتهٔ خودم');
    await userEvent.selectOptions(screen.getByLabelText('شبکه'), 'youtube');
    expect(screen.getByLabelText('@نام کانال یا شناسهٔ کانال')).toBeInTheDocument();
  });

  it('keeps a finding: the reasons, a source wins over the assumption box, a competitor sends no subject', async () => {
    const n = native();
    renderApp(n, '/research');
    await screen.findByText('ارزان‌تر است');
    const form = findingForm();
    const keep = within(form).getByRole('button', { name: 'نگه داشتن یافته' });
    expect(keep).toBeDisabled();
    expect(within(form).getByText('متن یافته را بنویسید.')).toBeInTheDocument();
    await userEvent.type(within(form).getByLabelText('آنچه یافته‌اید'), 'قیمت‌ها بالا رفته');
    expect(within(form).getByText('نشانی صفحهٔ منبع را بنویسید، یا یافته را «فرض» علامت بزنید.')).toBeInTheDocument();
    await userEvent.click(within(form).getByLabelText('این فقط یک فرض است و منبعی ندارد'));
    await userEvent.type(within(form).getByLabelText('نشانی صفحهٔ منبع (با https)'), ' https://rival.example/p ');
    await userEvent.type(within(form).getByLabelText('موضوع (اختیاری؛ خالی یعنی خود برند)'), 'بازار');
    await userEvent.selectOptions(within(form).getByLabelText('دربارهٔ چه کسی است؟'), 'comp-1');
    expect(within(form).queryByLabelText('موضوع (اختیاری؛ خالی یعنی خود برند)')).toBeNull();
    const loads = n.callsOf('research_overview').length;
    await userEvent.click(keep);
    await waitFor(() => expect(n.callsOf('research_overview')).toHaveLength(loads + 1));
    expect(n.callsOf('research_add_finding')).toEqual([
      {
        finding: {
          summary: 'قیمت‌ها بالا رفته',
          source_url: 'https://rival.example/p',
          assumption: false,
          competitor_id: 'comp-1',
          about: '',
        },
      },
    ]);
    expect(within(form).getByLabelText('آنچه یافته‌اید')).toHaveValue('');
    expect(within(form).getByLabelText('دربارهٔ چه کسی است؟')).toHaveValue('comp-1');
  });

  it('adds a competitor as typed and shows a refused finding in the alert, keeping the form', async () => {
    const n = native().fail('research_add_finding', 'research.invalid');
    renderApp(n, '/research');
    await screen.findByText('ارزان‌تر است');
    const add = screen.getByRole('button', { name: 'افزودن رقیب' });
    expect(add).toBeDisabled();
    await userEvent.type(screen.getByLabelText('نام رقیب'), 'رقیب تازه');
    await userEvent.type(screen.getByLabelText('سایت رقیب (اختیاری، با https)'), 'rival.example');
    await userEvent.click(add);
    await waitFor(() => expect(screen.getByLabelText('نام رقیب')).toHaveValue(''));
    expect(n.callsOf('research_add_competitor')).toEqual([
      { competitor: { name: 'رقیب تازه', website: 'rival.example', notes: '' } },
    ]);
    const form = findingForm();
    await userEvent.type(within(form).getByLabelText('آنچه یافته‌اید'), 'حدس');
    await userEvent.click(within(form).getByLabelText('این فقط یک فرض است و منبعی ندارد'));
    await userEvent.click(within(form).getByRole('button', { name: 'نگه داشتن یافته' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('درخواست پژوهش پذیرفته نشد.');
    expect(n.callsOf('research_add_finding')[0]).toMatchObject({ finding: { assumption: true, about: '', source_url: '' } });
    expect(within(form).getByLabelText('آنچه یافته‌اید')).toHaveValue('حدس');
  });

  it('writes account lines and cuts page text', () => {
    expect(accountLine(stats('a', { platform: 'x', followers: 10, followers_change: 3, views: 5 }))).toBe(
      '۱۰ مخاطب (+۳ نسبت به بار پیش)، ۵ بازدید',
    );
    expect(shownPageText('کوتاه')).toBe('کوتاه');
    // A view count as the network wrote it: digits become a Persian count, anything else stays.
    expect([' 12345 ', '1.2K', '', '۳۴۰'].map(viewsText)).toEqual(['۱۲٬۳۴۵', '1.2K', '', '۳۴۰']);
    expect(shownPageText('ب'.repeat(1500))).toBe('ب'.repeat(1500));
  });
});
