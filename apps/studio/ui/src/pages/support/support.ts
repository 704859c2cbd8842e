// The support page's rules: ticket states and request kinds, the checks of a request, the help
// topics, the responder's reasons, attachments, the order of tickets and the status address.
import { formatCount } from '../../widgets/format';
import type { HelpItem, Ticket } from '../../core/commands.gen';

export const ticketStatusLabels: Readonly<Record<string, string>> = {
  waiting_support: 'منتظر پاسخ پشتیبانی',
  waiting_customer: 'منتظر پاسخ شما',
  resolved: 'حل شد',
  closed: 'بسته شد',
};

export const requestKinds: readonly (readonly [string, string, string])[] = [
  ['how_to', 'چطور انجامش بدهم؟', 'other'],
  ['bug', 'ایراد یا خطا', 'technical'],
  ['billing', 'پرداخت و اشتراک', 'billing'],
  ['account', 'حساب و ورود', 'account'],
  ['feature_request', 'پیشنهاد', 'other'],
  ['other', 'دیگر', 'other'],
];
export const normalKind = (kind: unknown) => (requestKinds.some(([k]) => k === kind) ? (kind as string) : 'other');
export const kindCategory = (kind: string) => requestKinds.find(([k]) => k === kind)?.[2] ?? 'other';
export const kindLabel = (kind: string) => requestKinds.find(([k]) => k === kind)?.[1] ?? 'دیگر';

/** The first problem of a request, or none. */
export function requestProblem(subject: string, body: string): string | null {
  const s = subject.trim();
  const b = body.trim();
  if (s === '') return 'موضوع را بنویسید.';
  if (s.length > 150) return 'موضوع بلند است؛ کوتاه‌تر بنویسید.';
  if (b.length < 3) return 'متن را دست‌کم چند حرف بنویسید.';
  if (b.length > 5000) return 'متن بلند است؛ کوتاه‌تر بنویسید.';
  return null;
}

export const helpKindLabels: Readonly<Record<string, string>> = { guide: 'راهنما', article: 'مقاله', faq: 'سؤال پرتکرار' };

export const helpTopics: readonly { id: string; title: string; hint: string; features: readonly string[] }[] = [
  { id: 'start', title: 'شروع کار و حساب', hint: 'ورود، برند، راه‌اندازی و آموزش', features: ['general', 'account', 'setup', 'welcome', 'learn', 'home', 'team'] },
  {
    id: 'make',
    title: 'ساخت پست و عکس',
    hint: 'پست مستقیم، کمپین، قالب، کتابخانه و استودیوی عکس',
    features: ['catalog_make', 'direct_post', 'article', 'campaigns', 'photo_studio', 'templates', 'library', 'brand_book', 'research', 'image_engines'],
  },
  { id: 'money', title: 'کیف پول و اشتراک', hint: 'شارژ، اشتراک، هزینه و مصرف', features: ['wallet', 'usage', 'costs', 'cloud_models', 'aimodels'] },
  { id: 'send', title: 'ارسال و حساب‌های شبکه', hint: 'صف ارسال، صندوق پیام‌ها و پنل', features: ['queue', 'inbox', 'panel'] },
  { id: 'assistant', title: 'دستیار و هشدار‌ها', hint: 'دستیار، منشی، هشدار‌ها و ابزار‌های هوش مصنوعی', features: ['assistant', 'agents', 'notices'] },
  { id: 'more', title: 'موضوع‌های دیگر', hint: 'پشتیبانی و هر چیز دیگر', features: [] },
];

export type { HelpItem } from '../../core/commands.gen';

export const topicOf = (feature: string) => helpTopics.find((t) => t.features.includes(feature))?.id ?? 'more';

const kindRank = (k: string) => ({ guide: 0, faq: 1, article: 2 })[k] ?? 3;
const collator = new Intl.Collator('fa');
export const sortAnswers = (items: readonly HelpItem[]) =>
  [...items].sort((a, b) => kindRank(a.kind) - kindRank(b.kind) || collator.compare(a.title, b.title));

export function responderOffText(reason: string): string {
  switch (reason) {
    case 'disabled':
      return 'پاسخگوی خودکار اکنون خاموش است؛ پرسش را مستقیم برای پشتیبانی بفرستید.';
    case 'person_limit':
      return 'سهمیهٔ امروز شما از پاسخگوی خودکار تمام شده است؛ پرسش را برای پشتیبانی بفرستید.';
    case 'day_budget':
      return 'پاسخگوی خودکار امروز به سقف خود رسیده است؛ پرسش را برای پشتیبانی بفرستید.';
    default:
      return 'پاسخگوی خودکار هنوز آماده نیست؛ پرسش را مستقیم برای پشتیبانی بفرستید.';
  }
}

/** The search text: white space collapsed and trimmed, at most 300 characters. */
export const cleanSearch = (text: string) => text.replace(/\s+/g, ' ').trim().slice(0, 300);

export const MAX_FILES = 5;
export const ATTACHMENT_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'txt', 'md', 'log', 'csv', 'json', 'pdf'];
export function attachmentAllowed(path: string): boolean {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(path);
  return !!m && ATTACHMENT_EXTENSIONS.includes(m[1]!.toLowerCase());
}
export const fileName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

export function sizeText(bytes: number): string {
  const one = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 });
  if (bytes < 1024) return `${formatCount(bytes)} بایت`;
  if (bytes < 1048576) return `${one.format(bytes / 1024)} کیلوبایت`;
  return `${one.format(bytes / 1048576)} مگابایت`;
}

/** What the ticket list shows of a ticket. */
export type TicketSummary = Pick<Ticket, 'id' | 'subject' | 'reference' | 'status' | 'urgent' | 'last_activity'>;
const statusRank = (s: string) => ({ waiting_customer: 0, waiting_support: 1, resolved: 2, closed: 3 })[s] ?? 1;
export const sortTickets = <T extends TicketSummary>(items: readonly T[]) =>
  [...items].sort(
    (a, b) => statusRank(a.status) - statusRank(b.status) || b.last_activity - a.last_activity || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );

/** The status address when it is a plain https address of at most 200 characters. */
export function statusLink(text: string | null | undefined): string | null {
  if (!text || text.length > 200) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' && !url.username && !url.password ? text : null;
  } catch {
    return null;
  }
}
