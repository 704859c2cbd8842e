// The front end's table must hold exactly the native side's codes, with the same parameter names.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import nativeTable from '../../../../../components/ipc/error_codes.json';
import { errorRows } from './errorRows';

interface NativeRow {
  code: string;
  params: string[];
}

describe('error codes match the native table', () => {
  const native = nativeTable as NativeRow[];
  const ours = new Map(errorRows.map(([code, row]) => [code, Object.keys(row.params ?? {}).sort()]));

  it('holds the same codes in the same order', () => {
    expect([...ours.keys()]).toEqual(native.map((r) => r.code));
  });

  it('declares the same parameter names for each code', () => {
    for (const row of native) expect(ours.get(row.code), row.code).toEqual([...row.params].sort());
  });

  it('carries the native variant name of each code', () => {
    const inc = readFileSync(resolve(process.cwd(), '../../../components/ipc/include/ipc/error_table.inc'), 'utf8');
    const variants = new Map(
      [...inc.matchAll(/^IPC_ERROR(?:_FIELDS)?\(\d+, (\w+), "([a-z_.]+)"/gm)].map((m) => [m[2]!, m[1]!] as const),
    );
    expect(variants.size).toBe(334);
    for (const [code, row] of errorRows) expect(row.variant, code).toBe(variants.get(code));
  });
});
