// @vitest-environment node
// The review names in Persian every kind of the engine's words that a draft may keep: the page's
// table holds exactly the keys of the engine's table of warning kinds.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, it } from 'vitest';
import { LEFT_OUT_KIND_TEXTS } from './curation';

it("names each kind of the engine's table, and no other", () => {
  const table = readFileSync(resolve(process.cwd(), '../../../components/psd/src/phrases.cpp'), 'utf8');
  const keys = [...table.matchAll(/\{WarningKind::\w+, "([a-z_]+)", (?:true|false)\}/g)].map((m) => m[1]!);
  expect(keys.length).toBeGreaterThan(20);
  expect(Object.keys(LEFT_OUT_KIND_TEXTS).sort()).toEqual([...keys].sort());
});
