// The social networks of the brand's accounts and the labels of their inbox items.
export const networkLabels: Readonly<Record<string, string>> = {
  instagram: 'اینستاگرام',
  youtube: 'یوتیوب',
  telegram: 'تلگرام',
  linkedin: 'لینکدین',
  x: 'ایکس',
  pinterest: 'پینترست',
  facebook: 'فیسبوک',
};
/** The networks an account can be connected to from the studio, in button order. */
export const CONNECTABLE = ['instagram', 'youtube', 'linkedin', 'x', 'pinterest'] as const;

export const inboxKindLabels: Readonly<Record<string, string>> = {
  comment: 'نظر',
  dm: 'پیام مستقیم',
  message: 'پیام',
  mention: 'اشاره',
  review: 'بازخورد',
};
export const inboxStatusLabels: Readonly<Record<string, string>> = {
  new: 'تازه',
  open: 'باز',
  handled: 'رسیدگی‌شده',
  replied: 'پاسخ‌داده‌شده',
  ignored: 'نادیده',
  archived: 'بایگانی',
};
export const sentimentLabels: Readonly<Record<string, string>> = { positive: 'مثبت', neutral: 'خنثی', negative: 'منفی' };
export const accountStateLabels: Readonly<Record<string, string>> = {
  verified: 'آماده',
  permission_required: 'نیاز به مجوز شبکه',
  owner_approval_required: 'با تأیید مالک',
  not_verified: 'بررسی نشده',
  unsupported: 'در دسترس نیست',
};
export const abilityLabels: Readonly<Record<string, string>> = {
  identity: 'تأیید حساب',
  media_read: 'دیدن پست‌ها',
  publish: 'انتشار پست',
  comments: 'نظر‌ها',
  dm: 'پیام مستقیم',
  story: 'استوری',
};
export const outcomeTexts: Readonly<Record<string, string>> = {
  succeeded: 'حساب وصل شد.',
  failed: 'اتصال انجام نشد؛ دوباره تلاش کنید یا از پنل وصل کنید.',
  expired: 'زمان اتصال تمام شد؛ دوباره شروع کنید.',
  canceled: 'اتصال لغو شد.',
};

export const label = (table: Readonly<Record<string, string>>, key: string): string => table[key] ?? key;
