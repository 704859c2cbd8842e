// A brand book as the native side answers it, for tests and the bench.
import type { BookView, BrandBook } from '../pages/brand-book/book';

export function emptyBook(): BrandBook {
  return {
    version: 1,
    voice: {
      persona: '',
      do: [],
      dont: [],
      preferred_terms: [],
      sample_captions: [],
      hashtag_sets: [],
      cta_phrases: [],
      emoji: null,
      length: null,
      address_form: null,
    },
    visual: {
      palette: [],
      backdrop_styles: [],
      disliked: [],
      lighting: '',
      composition: '',
      grade: { warmth: 0, contrast: 0, saturation: 0, brightness: 0 },
      logo_min_size_pct: null,
      logo_clear_space_pct: null,
    },
    commerce: {
      currency: '',
      price_format: { digits: '', thousands_sep: '', suffix_fa: '' },
      show_prices: null,
      discount_rules: [],
      legal_lines: [],
      contact_lines: [],
      contact: { phones: [], emails: [], address: '', website: '', hours: '', socials: [] },
      categories: [],
      shipping_note: '',
    },
    audience: { summary: '', segments: [], region: '' },
    schedule: { feed_times: [], story_times: [], days_off: [], max_per_day: { feed: 0, story: 0 } },
    occasions: { enabled: [], disabled: [], custom: [] },
    campaigns: [],
    rules: [],
    sources: [],
  };
}

export function bookView(book: BrandBook = emptyBook(), extra: Partial<BookView> = {}): BookView {
  return {
    book,
    revision: 3,
    server_revision: 3,
    dirty: false,
    can_edit: true,
    gaps: [],
    sync: { at: null, unavailable: false, pulled: false, pushed: false, error: null },
    policy: { tone: 'گرم', instructions: '', blocked_terms: ['ارزان', 'حراج'] },
    ...extra,
  };
}

/** A book of about `bytes` bytes of JSON text (UTF-8): long sample captions and many rules. */
export function largeBook(bytes: number): BrandBook {
  const book = emptyBook();
  const size = () => new TextEncoder().encode(JSON.stringify(book)).length;
  book.voice.persona = 'کافه‌ای کوچک با قهوهٔ تازه‌برشته و شیرینی خانگی';
  let i = 0;
  while (size() < bytes) {
    if (book.voice.sample_captions.length < 30)
      book.voice.sample_captions.push({ text: 'صبح‌تان را با یک فنجان قهوهٔ تازه شروع کنید؛ '.repeat(20), network: 'instagram', format: 'post' });
    else if (book.rules.length < 200) book.rules.push({ id: `r${String(i).padStart(8, '0')}`, scope: 'caption', text: 'همیشه از واژه‌های گرم و صمیمی استفاده کن و هرگز وعدهٔ اغراق‌آمیز نده'.repeat(3), origin: 'user', enabled: true });
    else book.voice.do.push(`قاعدهٔ ${i} `.repeat(40));
    i++;
  }
  return book;
}
