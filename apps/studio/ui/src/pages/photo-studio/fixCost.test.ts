import { describe, expect, it } from 'vitest';
import { fixCostNote } from './fixCost';

describe('the cost note of a fix', () => {
  const facts = { action: 'edit', cost_fa: 'هزینهٔ این اصلاح', recut_engine: 'this_pc', target: { provider: 'ابر تصویر', place: 'cloud' } };

  it.each([
    ['edit', facts, 'هزینهٔ این اصلاح'],
    ['regenerate', facts, 'یک تصویر از «ابر تصویر» با قیمت همان سرویس؛ فقط پس‌زمینهٔ ساخته‌شده فرستاده می‌شود، نه عکس محصول.'],
    ['edit', { ...facts, action: 'regenerate', target: { provider: '', place: 'this_pc' } }, 'روی همین رایانه با ComfyUI: بی‌هزینه؛ فقط پس‌زمینه پردازش می‌شود.'],
    ['recompose', facts, 'بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود.'],
    ['color', facts, 'بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود.'],
    ['color', { ...facts, action: 'color', cost_fa: 'رایگان' }, 'رایگان'],
    ['recut', facts, 'برش دوباره روی همین رایانه: بی‌هزینه و عکس بیرون نمی‌رود.'],
    ['recut', { ...facts, recut_engine: 'cloud' }, 'برش دوباره در سرویس ابری: عکس محصول با رضایت شما فرستاده می‌شود و هزینهٔ یک تصویر دارد.'],
  ])('%s %#', (action, d, note) => expect(fixCostNote(action, d)).toBe(note));
});
