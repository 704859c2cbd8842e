// The side navigation.

export interface NavItem {
  path: string;
  label: string;
  symbol: string;
  extra?: string[];
  only?: 'admin' | 'members';
}

export interface NavGroup {
  id: string;
  caption: string;
  items: NavItem[];
}

export const HOME_ITEM: NavItem = { path: '/dashboard', label: 'خانه', symbol: '⌂' };

export const NAV_GROUPS: NavGroup[] = [
  {
    id: 'make',
    caption: 'ساخت',
    items: [
      { path: '/catalog', label: 'ساخت گروهی', symbol: '▦', extra: ['/batch'] },
      { path: '/campaigns', label: 'کمپین‌ها', symbol: '◎' },
      { path: '/library', label: 'کتابخانهٔ کار', symbol: '▣' },
      { path: '/photo-studio', label: 'استودیوی عکس', symbol: '◐' },
      { path: '/direct-post', label: 'پست مستقیم', symbol: '✎' },
      { path: '/article', label: 'مطلب سایت', symbol: '☰' },
    ],
  },
  {
    id: 'brand',
    caption: 'برند',
    items: [
      { path: '/templates', label: 'قالب‌ها', symbol: '▤' },
      { path: '/brand-book', label: 'دفتر برند', symbol: '✍' },
      { path: '/brand-identity', label: 'هویت برند', symbol: '◐' },
      { path: '/research', label: 'پژوهش', symbol: '⌕' },
      { path: '/curation', label: 'افزودن قالب', symbol: '+', only: 'admin' },
    ],
  },
  {
    id: 'send',
    caption: 'ارسال',
    items: [
      { path: '/queue', label: 'صف ارسال', symbol: '⇪' },
      { path: '/inbox', label: 'صندوق پیام‌ها', symbol: '✉' },
      { path: '/connections', label: 'اتصال حساب‌های شبکه', symbol: '⛓' },
    ],
  },
  {
    id: 'team',
    caption: 'تیم و مصرف',
    items: [
      { path: '/tasks', label: 'کار‌ها', symbol: '☑' },
      { path: '/wallet', label: 'کیف پول و برند‌های من', symbol: '◈' },
      { path: '/usage', label: 'مصرف و هزینه', symbol: '◔' },
      { path: '/costs', label: 'هزینه و کار‌ها', symbol: '◑' },
      { path: '/ai-models', label: 'مدل‌های هوش مصنوعی', symbol: '✦' },
      { path: '/notices', label: 'هشدار‌ها و پیام‌ها', symbol: '✆' },
      { path: '/support', label: 'پشتیبانی پلمورا', symbol: '☏' },
      { path: '/brand-console', label: 'مدیریت برند', symbol: '♛', only: 'members' },
    ],
  },
  {
    id: 'program',
    caption: 'برنامه',
    items: [
      { path: '/welcome', label: 'آشنایی با شما', symbol: '☺' },
      { path: '/learn', label: 'آموزش', symbol: '◈' },
      { path: '/features', label: 'همهٔ امکانات و پنل', symbol: '☷' },
      { path: '/capability', label: 'توان این رایانه', symbol: '⚙' },
      { path: '/settings', label: 'تنظیمات', symbol: '⚑' },
    ],
  },
];

/** Whether a navigation item is the current page for `pathname`. */
export function isActive(item: NavItem, pathname: string): boolean {
  if (item.path === '/dashboard') return pathname === '/dashboard';
  return [item.path, ...(item.extra ?? [])].some((p) => pathname === p || pathname.startsWith(`${p}/`));
}

/** The groups to show: items filtered by the person's flags; empty groups left out. */
export function visibleGroups(flags: { admin: boolean; manageMembers: boolean }): NavGroup[] {
  return NAV_GROUPS.map((g) => ({
    ...g,
    items: g.items.filter(
      (item) =>
        (item.only !== 'admin' || flags.admin) &&
        (item.only !== 'members' || flags.manageMembers),
    ),
  })).filter((g) => g.items.length > 0);
}

/** A deep link is followed only when it is a path of the front end. */
export const isFollowableLink = (link: unknown): link is string =>
  typeof link === 'string' && link.startsWith('/') && !link.startsWith('//');
