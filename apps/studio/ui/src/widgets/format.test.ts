import { describe, expect, it } from 'vitest';
import {
  codeDigits,
  channelsNote,
  emailCodeResult,
  formatAge,
  formatCount,
  formatDate,
  formatDateTime,
  formatFixed,
  formatLocalAmount,
  formatPrice,
  formatUsd,
  moreNoticesCount,
  noticeRoute,
  parseAmount,
  persianDateText,
  persianDate,
  persianDay,
  rateLine,
  sortNotices,
  toLocalAmount,
  topNotices,
  unreadByCategory,
  validateContact,
  type Notice,
} from './format';

const toman = { code: 'IRT', decimals: 0, name_fa: 'تومان' };

describe('numbers and money', () => {
  it.each([
    [1234567, '۱٬۲۳۴٬۵۶۷'],
    [2.6, '۳'],
    [NaN, '—'],
    [Infinity, '—'],
    ['12', '—'],
    [null, '—'],
  ])('formatCount(%s)', (v, out) => expect(formatCount(v)).toBe(out));

  it.each([
    [1.5, 2, '۱٫۵۰'],
    ['12500.5', 1, '۱۲٬۵۰۰٫۵'],
    ['abc', 2, '—'],
    ['', 2, '—'],
  ])('formatFixed(%s, %s)', (v, d, out) => expect(formatFixed(v, d)).toBe(out));

  it.each([
    [2_500_000_000, '۲٫۵۰ دلار'],
    [1_234_000, '۰٫۰۰۱۲ دلار'],
    [-5_000_000_000, '−۵٫۰۰ دلار'],
    [0, '۰٫۰۰ دلار'],
    [undefined, '—'],
    [NaN, '—'],
  ])('formatUsd(%s)', (v, out) => expect(formatUsd(v)).toBe(out));

  it('converts to a local amount, half up, and falls back to dollars without a rate', () => {
    // 2 dollars at 60,000.5 per dollar → 120,001
    expect(toLocalAmount(2_000_000_000, 60_000_500_000, 0)).toBe(120001);
    expect(toLocalAmount(1_000_000_000, 2_500_000, 0)).toBe(3); // 2.5 rounds up
    expect(toLocalAmount(1_000_000_000, 1_234_567, -1)).toBe(1);
    expect(toLocalAmount(1_000_000_000, 0, 0)).toBeUndefined();
    expect(toLocalAmount(1_000_000_000, null, 0)).toBeUndefined();
    expect(toLocalAmount(NaN, 1_000_000, 0)).toBeUndefined();
    expect(formatLocalAmount(2_000_000_000, { rate_u: 60_000_000_000 }, toman)).toBe('۱۲۰٬۰۰۰ تومان');
    expect(formatLocalAmount(2_000_000_000, { rate_u: 0 }, toman)).toBe('۲٫۰۰ دلار');
    expect(formatLocalAmount(2_000_000_000, null, toman)).toBe('۲٫۰۰ دلار');
  });

  it('writes prices with the currency decimals', () => {
    expect(formatPrice(null, [toman])).toBe('نرخ در دسترس نیست');
    expect(formatPrice({ currency: 'IRT' }, [toman])).toBe('نرخ در دسترس نیست');
    expect(formatPrice({ text: '150000', currency: 'IRT' }, [toman])).toBe('۱۵۰٬۰۰۰ تومان');
    expect(formatPrice({ text: '3.5', currency: 'EUR' }, [toman])).toBe('۳٫۵۰ EUR');
    expect(formatPrice({ text: 'x', currency: 'IRT' }, [toman])).toBe('—');
  });

  it('describes the exchange rate', () => {
    expect(rateLine(null, toman)).toBe('نرخ این ارز اکنون در دسترس نیست');
    expect(rateLine({ rate_u: 60_000_000_000, at: 1000, manual: false, stale: true }, toman, 1000 + 7200)).toBe(
      'هر دلار ۶۰٬۰۰۰ تومان · ۲ ساعت پیش به‌روز شد · نرخ کهنه است',
    );
    expect(rateLine({ rate_u: 60_000_000_000, at: 1000, manual: true }, toman, 5000)).toBe('هر دلار ۶۰٬۰۰۰ تومان · نرخ را مدیر تعیین کرده');
    expect(rateLine({ rate_u: 1_500_000 }, null)).toBe('هر دلار ۲');
  });

  it.each([
    ['۱۲٬۵۰۰٫۵', 6, '12500.5'],
    ['0', 6, undefined],
    ['0.00', 6, undefined],
    ['007', 6, '7'],
    ['1.1234567', 6, undefined],
    ['1234567890123', 6, undefined],
    ['1_000, 5', 6, '10005'],
    ['٣٫٢', 1, '3.2'],
    ['3.25', 1, undefined],
    ['5', -2, '5'],
    ['5.1', -2, undefined],
    ['-3', 6, undefined],
    ['', 6, undefined],
  ])('parseAmount(%j, %s)', (text, d, out) => expect(parseAmount(text, d)).toBe(out));
});

describe('dates and ages', () => {
  it('writes Solar Hijri dates and guards odd values', () => {
    // 2024-03-20 12:00 UTC is the first of Farvardin 1403.
    expect(formatDate(1710936000)).toContain('فروردین');
    expect(formatDate(1710936000)).toContain('۱۴۰۳');
    expect(formatDateTime(1710936000)).toMatch(/۱۴۰۳/);
    for (const bad of [0, -5, NaN, null, '1710936000']) {
      expect(formatDate(bad)).toBe('—');
      expect(formatDateTime(bad)).toBe('—');
    }
  });

  it('puts the Persian comma where a pattern of the locale puts a Latin one', () => {
    const parts = [
      { type: 'year', value: '۱۴۰۳' },
      { type: 'literal', value: ', ' },
      { type: 'hour', value: '۸' },
      { type: 'literal', value: ':' },
      { type: 'minute', value: '۰۵' },
    ];
    const format = { formatToParts: () => parts } as unknown as Intl.DateTimeFormat;
    expect(persianDateText(format, new Date(0))).toBe('۱۴۰۳، ۸:۰۵');
    // The short style of the locale itself is one that writes a Latin comma.
    const short = persianDateText(new Intl.DateTimeFormat('fa-IR', { dateStyle: 'short', timeStyle: 'short' }), new Date(1710936000000));
    expect(short).toMatch(/^۱۴۰۳\/۱\/۱،/);
    expect(formatDateTime(1710936000)).not.toContain(',');
  });

  // Week day, day and month of the Solar Hijri calendar (eight leap years in 33: 1395, 1399, 1403
  // and 1408 end on 30 Esfand), the day read at local noon.
  it.each<[unknown, string | undefined, string]>([
    ['2025-03-21', undefined, 'جمعه ۱ فروردین'],
    ['2025-03-20', undefined, 'پنجشنبه ۳۰ اسفند'],
    ['2024-03-19', undefined, 'سه‌شنبه ۲۹ اسفند'],
    ['2021-03-20', undefined, 'شنبه ۳۰ اسفند'],
    ['2021-03-21', undefined, 'یکشنبه ۱ فروردین'],
    ['2017-03-20', undefined, 'دوشنبه ۳۰ اسفند'],
    ['2030-03-20', undefined, 'چهارشنبه ۳۰ اسفند'],
    ['2030-03-21', undefined, 'پنجشنبه ۱ فروردین'],
    ['2026-06-04', undefined, 'پنجشنبه ۱۴ خرداد'],
    ['2026-12-21', undefined, 'دوشنبه ۳۰ آذر'],
    ['2026-09-22', undefined, 'سه‌شنبه ۳۱ شهریور'],
    ['2026-09-23', undefined, 'چهارشنبه ۱ مهر'],
    ['21/03/2025', '—', '—'],
    ['soon', undefined, 'soon'],
    [20250321, undefined, ''],
  ])('persianDay(%j) with unreadable %j reads %s', (day, unreadable, text) => {
    expect(persianDay(day, unreadable).replace(/\u200c/g, '')).toBe(text.replace(/\u200c/g, ''));
  });

  it.each([
    ['2026-12-18', undefined, '۲۷ آذر ۱۴۰۵'],
    ['2030-03-21', undefined, '۱ فروردین ۱۴۰۹'],
    ['2026-13-01', '', ''],
    ['soon', undefined, 'soon'],
  ])('persianDate(%j) with unreadable %j reads %s', (day, unreadable, text) => {
    expect(persianDate(day, unreadable)).toBe(text);
  });

  it.each([
    [30, '۱ دقیقه'],
    [0, '۱ دقیقه'],
    [-100, '۱ دقیقه'],
    [150, '۳ دقیقه'],
    [5400, '۲ ساعت'],
    [172800, '۲ روز'],
  ])('formatAge(%s)', (s, out) => expect(formatAge(s)).toBe(out));
});

describe('contacts and codes', () => {
  it('keeps only the first six digits of a typed code', () => {
    expect(codeDigits('۱۲-۳ ۴۵۶۷')).toBe('123456');
  });

  it.each([
    ['sms', '0912 345-6789', ''],
    ['sms', '+98', 'problem'],
    ['sms', '', ''],
    ['email', '', ''],
    ['email', 'sara@example.ir', ''],
    ['email', 'sara@example', 'problem'],
    ['email', 'sa ra@example.ir', 'problem'],
  ])('validateContact(%s, %j)', (channel, value, verdict) => {
    const out = validateContact(channel, value);
    if (verdict === '') expect(out).toBe('');
    else expect(out).not.toBe('');
  });

  it('labels channels and e-mail confirmation results', () => {
    expect(channelsNote(['sms', 'email'])).toMatch(/^ایمیل و پیامک به نشانی/);
    expect(channelsNote([])).toMatch(/^ارسال ایمیل و پیامک هنوز/);
    expect(emailCodeResult('sent')).toEqual({ error: false, text: 'کد به ایمیل شما فرستاده شد؛ ۳۰ دقیقه اعتبار دارد.' });
    expect(emailCodeResult('toString').error).toBe(true);
    expect(emailCodeResult('weird').text).toBe('نتیجه روشن نبود؛ کمی بعد دوباره امتحان کنید.');
  });
});

describe('notices', () => {
  const n = (id: string, severity: string, created: number, extra: Partial<Notice> = {}): Notice => ({
    id,
    title: id,
    body: '',
    link: '',
    sticky: false,
    severity,
    category: 'system',
    created,
    read: false,
    from_announcement: false,
    ...extra,
  });

  it.each([
    ['/wallet', '/wallet'],
    ['/wallet/x', '/wallet'],
    ['/wallet?tab=1', undefined],
    ['/walletx', undefined],
    ['/brands/b1/account', '/wallet'],
    ['/brands/b1/account/more', '/wallet'],
    ['/brands/b1/x/account', undefined],
    ['/support', '/support'],
    ['/support/', '/support'],
    ['/elsewhere', undefined],
    [null, undefined],
  ])('noticeRoute(%j)', (link, out) => expect(noticeRoute(link)).toBe(out));

  it('orders the top notices by severity, then newest first', () => {
    const list = [n('a', 'info', 9), n('b', 'critical', 1), n('c', 'warn', 5), n('d', 'critical', 3), n('e', 'warn', 4)];
    expect(topNotices(list).map((x) => x.id)).toEqual(['d', 'b', 'c']);
    expect(moreNoticesCount(list)).toBe(1);
    expect(topNotices([n('a', 'info', 1)])).toEqual([]);
    expect(moreNoticesCount([n('a', 'info', 1)])).toBe(0);
  });

  it('sorts unread first, newest first, then by id, and counts unread per category', () => {
    const list = [
      n('b', 'info', 5, { read: true }),
      n('c', 'info', 5),
      n('a', 'info', 5),
      n('d', 'info', 9, { category: 'billing' }),
    ];
    expect(sortNotices(list).map((x) => x.id)).toEqual(['d', 'a', 'c', 'b']);
    expect(sortNotices(list, 'billing').map((x) => x.id)).toEqual(['d']);
    expect(unreadByCategory(list)).toEqual({ system: 2, billing: 1 });
  });
});
