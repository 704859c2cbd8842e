// Runs the Vitest benches once and prints, per group, each bench's speed as a ratio of the
// group's baseline (the bench whose name starts with "baseline"). Exits non-zero when a run fails.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const dir = mkdtempSync(join(tmpdir(), 'studio-bench-'));
const out = join(dir, 'bench.json');
const run = spawnSync('npx', ['vitest', 'bench', '--run', '--outputJson', out], { stdio: 'inherit', env: { ...process.env, NO_COLOR: '1' } });
if (run.status !== 0) process.exit(run.status ?? 1);
const report = JSON.parse(readFileSync(out, 'utf8'));
rmSync(dir, { recursive: true, force: true });
for (const file of report.files ?? []) {
  for (const group of file.groups ?? []) {
    const benches = group.benchmarks ?? [];
    const baseline = benches.find((b) => b.name.startsWith('baseline'));
    if (!baseline) continue;
    console.log(`${group.fullName}`);
    for (const b of benches) {
      if (b === baseline) continue;
      console.log(`  ${b.name}: ${(b.hz / baseline.hz).toFixed(2)}x of "${baseline.name}" (${b.hz.toFixed(0)} vs ${baseline.hz.toFixed(0)} per second)`);
    }
  }
}
