// Turns any caught value into one well-formed error record and one Persian sentence. Nothing of a
// failure's own text ever reaches the screen: an unrecognised value becomes "app.unknown".
import { ltrText } from '../widgets/isolate';
import { errorRows } from './errorRows';
import type { ErrorRecord, ErrorRow } from './errorTypes';

export type { ErrorRecord, ErrorRow } from './errorTypes';

/** Code → row. A null-prototype object so that only own keys are codes. */
export const errorMessages: Readonly<Record<string, ErrorRow>> = (() => {
  const table = Object.create(null) as Record<string, ErrorRow>;
  for (const [code, row] of errorRows) table[code] = Object.freeze({ ...row });
  return Object.freeze(table);
})();

const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

export const FALLBACK_ERROR: Readonly<ErrorRecord> = Object.freeze({
  code: 'app.unknown',
  params: Object.freeze({}) as Record<string, number>,
});

function isPlainRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Reads an own data member; a getter counts as absent. */
function ownData(o: object, key: string): { found: boolean; value?: unknown } {
  const d = Object.getOwnPropertyDescriptor(o, key);
  if (!d || !('value' in d)) return { found: false };
  return { found: true, value: d.value };
}

export function normalizeError(value: unknown): ErrorRecord {
  try {
    if (!isPlainRecord(value)) return FALLBACK_ERROR;
    if (Object.keys(value).sort().join(',') !== 'code,params') return FALLBACK_ERROR;
    const code = ownData(value, 'code');
    const params = ownData(value, 'params');
    if (!code.found || !params.found) return FALLBACK_ERROR;
    if (typeof code.value !== 'string' || !hasOwn(errorMessages, code.value)) return FALLBACK_ERROR;
    if (!isPlainRecord(params.value)) return FALLBACK_ERROR;
    const row = errorMessages[code.value]!;
    const declared = row.params ?? {};
    const given = Object.keys(params.value);
    if (given.length !== Object.keys(declared).length) return FALLBACK_ERROR;
    const fresh: Record<string, number> = {};
    for (const name of given) {
      if (!hasOwn(declared, name)) return FALLBACK_ERROR;
      const range = declared[name]!;
      const v = ownData(params.value, name);
      if (!v.found || typeof v.value !== 'number' || !Number.isSafeInteger(v.value)) return FALLBACK_ERROR;
      if (v.value < range.min || v.value > range.max) return FALLBACK_ERROR;
      fresh[name] = v.value;
    }
    return { code: code.value, params: fresh };
  } catch {
    return FALLBACK_ERROR;
  }
}

const numberFormat = new Intl.NumberFormat('fa-IR', { useGrouping: true, maximumFractionDigits: 0 });

export function errorText(value: unknown): string {
  const record = normalizeError(value);
  const row = errorMessages[record.code] ?? errorMessages['app.unknown']!;
  return row.message.replace(/\{(\w+)\}/g, (whole, name: string) =>
    hasOwn(record.params, name) ? numberFormat.format(record.params[name]!) : whole,
  );
}

/**
 * A failure shown in one of several sections of a page: what could not be done, named so that the
 * person (and a screen reader's alert) knows which section failed, then the error's sentence.
 */
export function namedErrorText(what: string, value: unknown): string {
  return `${what}: ${errorText(value)}`;
}

/** A record of a code the caller holds (from a job's state, an item, an account view). */
export function codeError(code: string): ErrorRecord {
  return { code, params: {} };
}

/**
 * A failure's sentence where no one is signed in (the sign-in page, the restored session). The
 * standing text of an unreachable cloud sends the person to the settings page, which opens only
 * after sign-in; here it names the address instead.
 */
export function signedOutErrorText(err: unknown, server: string): string {
  if (normalizeError(err).code !== 'server.unreachable') return errorText(err);
  return `به پلمورا وصل نشدیم. اینترنت را بررسی کنید و چند دقیقه بعد دوباره امتحان کنید؛ اگر ماند، درستی نشانی پلمورا (${ltrText(server)}) را از پشتیبانی بپرسید.`;
}
