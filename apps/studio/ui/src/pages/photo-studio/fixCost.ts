// What a fix of a made picture costs and what of it leaves the PC, for the line under the fix's
// settings.

/** What the diagnosis of a fix tells the cost note. */
export interface FixCostFacts {
  action: string | null;
  cost_fa: string;
  recut_engine: string;
  target: { provider: string; place: string };
}

/** The cost note of the chosen fix: the diagnosed fix says its own, the others follow from where they run. */
export function fixCostNote(action: string, d: FixCostFacts): string {
  if (action === d.action) return d.cost_fa;
  if (action === 'recompose' || action === 'color') return 'بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود.';
  if (action === 'recut')
    return d.recut_engine === 'this_pc'
      ? 'برش دوباره روی همین رایانه: بی‌هزینه و عکس بیرون نمی‌رود.'
      : 'برش دوباره در سرویس ابری: عکس محصول با رضایت شما فرستاده می‌شود و هزینهٔ یک تصویر دارد.';
  return d.target.place === 'this_pc'
    ? 'روی همین رایانه با ComfyUI: بی‌هزینه؛ فقط پس‌زمینه پردازش می‌شود.'
    : `یک تصویر از «${d.target.provider}» با قیمت همان سرویس؛ فقط پس‌زمینهٔ ساخته‌شده فرستاده می‌شود، نه عکس محصول.`;
}
