import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { ArgsOf } from '../../core/bridge';
import type { HelpItem, SupportFile, Ticket, TicketThread } from '../../core/commands.gen';
import { err } from '../../testing/fakeNative';
import { brand, renderApp, signedInNative } from '../../testing/render';
import { renderLightMarkup } from './lightMarkup';
import { attachmentAllowed, requestProblem, sortTickets, statusLink } from './support';

describe('light markup', () => {
  it('reads headings, lists, quotes and inline marks, and drops a heading equal to the title', () => {
    const { container } = render(
      <div>
        {renderLightMarkup(
          '# شارژ کیف پول\r\n## گام‌ها  \n- یک **مهم**\n- دو `code`\n1. اول\n2) دوم\n> نکته\nبند اول\nادامهٔ [پیوند](https://x)\n\nبند دوم',
          'شارژ کیف پول',
        )}
      </div>,
    );
    expect(container.querySelector('h3')).toBeNull();
    expect(container.querySelector('h4')).toHaveTextContent('گام‌ها');
    expect(container.querySelectorAll('ul > li')).toHaveLength(2);
    expect(container.querySelector('strong')).toHaveTextContent('مهم');
    expect(container.querySelector('code')).toHaveTextContent('code');
    expect(container.querySelectorAll('ol > li')).toHaveLength(2);
    expect(container.querySelector('blockquote')).toHaveTextContent('نکته');
    const paragraphs = container.querySelectorAll('p');
    expect(paragraphs[0]).toHaveTextContent('بند اول ادامهٔ پیوند');
    expect(container.querySelector('a')).toBeNull();
    expect(paragraphs[1]).toHaveTextContent('بند دوم');
  });
});

describe('support rules', () => {
  it.each([
    ['shot.PNG', true],
    ['notes.md', true],
    ['tool.exe', false],
    ['archive.tar.gz', false],
    ['noext', false],
    ['x.toolong', false],
  ])('%s may be attached: %s', (name, ok) => expect(attachmentAllowed(`/home/mina/${name}`)).toBe(ok));

  it('checks a request in order', () => {
    expect(requestProblem(' ', 'abc')).toBe('موضوع را بنویسید.');
    expect(requestProblem('x'.repeat(151), 'abc')).toBe('موضوع بلند است؛ کوتاه‌تر بنویسید.');
    expect(requestProblem('x', ' ab ')).toBe('متن را دست‌کم چند حرف بنویسید.');
    expect(requestProblem('x', 'b'.repeat(5001))).toBe('متن بلند است؛ کوتاه‌تر بنویسید.');
    expect(requestProblem('x'.repeat(150), 'b'.repeat(5000))).toBeNull();
  });

  it('sorts tickets waiting for the person first, an unknown status with support', () => {
    const t = (id: string, status: string, last_activity: number) => ({ id, subject: id, reference: id, status, urgent: false, last_activity });
    expect(sortTickets([t('a', 'closed', 9), t('b', 'odd', 5), t('c', 'waiting_support', 7), t('d', 'waiting_customer', 1)]).map((x) => x.id)).toEqual([
      'd',
      'c',
      'b',
      'a',
    ]);
  });

  it('shows a status link only when it is plain https', () => {
    expect(statusLink('https://status.example')).toBe('https://status.example');
    expect(statusLink('https://user@status.example')).toBeNull();
    expect(statusLink('http://status.example')).toBeNull();
    expect(statusLink(`https://s.example/${'a'.repeat(200)}`)).toBeNull();
  });
});

const b1 = brand('b1', 'کافه');

const helpItem: HelpItem = { id: 'kb-1', kind: 'guide', feature: 'wallet', title: 'شارژ کیف پول', summary: 'خلاصه' };
const shot: SupportFile = { id: 'f1', name: 'shot.png', kind: 'image', size: 2048 };

const ticketOf = (id: string, args: ArgsOf<'ticket_open'>): Ticket => ({
  id,
  reference: 'PL-1',
  subject: args.subject,
  category: args.category,
  urgent: false,
  status: 'waiting_support',
  created: 1,
  last_activity: 1,
  tenant_id: 't1',
  business_id: 'b1',
  kind: args.kind ?? 'other',
  rating: null,
});

function native() {
  const tickets: Record<string, TicketThread> = {};
  return signedInNative([b1], b1)
    .on('tickets_list', () => ({ items: Object.values(tickets).map((t) => t.ticket), waiting_for_me: 0, next: null }))
    .on('support_contact', { phone: '', email: 'care@pelmora.example', telegram: '', hours: '', status_url: 'https://u:p@s.example', note: '' })
    .on('support_help_index', { items: [helpItem], features: {} })
    .on('support_help_search', { hits: [{ id: 'kb-1', kind: 'guide', title: 'شارژ کیف پول', snippet: 'تکه' }], confident: true })
    .on('support_help_article', { item: helpItem, body: '# شارژ کیف پول\nمتن راهنما', questions: [] })
    .on('support_help_vote', null)
    .on('support_ai_state', { on: false, reason: 'disabled', turns: 0, per_day: 0, used_today: 0 })
    .on('plugin:dialog|open', ['/home/mina/shot.png', '/home/mina/tool.exe'])
    .on('support_stage_file', (args) => ({ ...shot, name: args.path.split('/').pop() ?? '' }))
    .on('ticket_open', (args) => {
      const ticket = ticketOf('t1', args);
      tickets.t1 = { ticket, messages: [{ id: 'm1', mine: true, side: 'customer', created: 1, body: args.body, files: [shot] }] };
      return ticket;
    })
    .on('ticket_view', (args) => {
      const thread = tickets[args.id];
      if (!thread) throw err('server.failed');
      return thread;
    })
    .on('ticket_reply', null)
    .on('ticket_close', () => {
      tickets.t1!.ticket.status = 'closed';
      return null;
    })
    .on('ticket_rate', null);
}

describe('support page', () => {
  it('searches help, votes, then sends a ticket with a staged file and rates it once closed', { timeout: 60_000 }, async () => {
    const n = native();
    renderApp(n, '/support');
    await userEvent.type(await screen.findByLabelText('پرسشتان را بنویسید'), 'شارژ');
    await userEvent.click(screen.getByRole('button', { name: 'جست‌وجو' }));
    await userEvent.click(await screen.findByRole('button', { name: /شارژ کیف پول/ }));
    await screen.findByText('متن راهنما');
    await userEvent.click(screen.getByRole('button', { name: 'نه، هنوز مشکل دارم' }));
    expect(n.callsOf('support_help_vote')).toEqual([{ id: 'kb-1', helpful: false }]);
    await userEvent.click(screen.getByRole('button', { name: 'ادامه و نوشتن مشکل' }));

    const form = await screen.findByRole('form', { name: 'مشکل یا پرسشتان را بنویسید' });
    await userEvent.type(within(form).getByLabelText('موضوع'), 'شارژ نشد');
    await userEvent.type(within(form).getByLabelText('متن پیام'), 'کیف پول شارژ نشد');
    await userEvent.click(within(form).getByRole('button', { name: 'انتخاب فایل…' }));
    await within(form).findByText(/shot\.png/);
    expect(within(form).getByRole('alert')).toHaveTextContent('«tool.exe»');
    expect(n.callsOf('support_stage_file')).toEqual([{ path: '/home/mina/shot.png' }]);
    expect(within(form).getByText(/پاسخگوی خودکار اکنون خاموش است/)).toBeInTheDocument();
    await userEvent.click(within(form).getByRole('button', { name: 'فرستادن تیکت' }));
    await screen.findByText(/تیکت PL-1 فرستاده شد/);
    expect(n.callsOf('ticket_open')[0]).toMatchObject({ subject: 'شارژ نشد', category: 'other', brand: ['t1', 'b1'], fileIds: ['f1'] });

    const ticket = await screen.findByRole('region', { name: 'شارژ نشد' });
    await userEvent.click(within(ticket).getByRole('button', { name: 'بستن تیکت' }));
    await screen.findByText('این تیکت بسته است؛ اگر مشکل ادامه دارد تیکت تازه‌ای بفرستید.');
    const rate = screen.getByRole('button', { name: 'ثبت امتیاز' });
    expect(rate).toBeDisabled();
    await userEvent.click(within(screen.getByRole('radiogroup', { name: 'امتیاز از ۱ تا ۵' })).getByLabelText('۵'));
    await userEvent.click(rate);
    await waitFor(() => expect(n.callsOf('ticket_rate')).toEqual([{ id: 't1', stars: 5, note: '' }]));
    expect(screen.queryByRole('link', { name: 'وضعیت سرویس' })).toBeNull();
  });
});
