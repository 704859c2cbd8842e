import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeNative } from '../testing/fakeNative';
import { UsageEstimate } from './UsageEstimate';

describe('usage estimate', () => {
  it('with every unit 0 shows the none text and asks nothing', async () => {
    const n = new FakeNative().install();
    render(<UsageEstimate wanted={[{ kind: 'image_jobs', units: 0 }]} none="چیزی شمرده نمی‌شود." />);
    expect(screen.getByRole('status')).toHaveTextContent('چیزی شمرده نمی‌شود.');
    expect(n.calls).toHaveLength(0);
  });

  it('lines up the verdicts with their room and level', async () => {
    const n = new FakeNative()
      .on('usage_estimate', [
        { kind: 'image_jobs', wanted: 10, remaining: 30, level: 'warn' },
        { kind: 'ai_jobs', wanted: 3, remaining: null, level: 'ok' },
        { kind: 'research_runs', wanted: 4, remaining: 1, level: 'over' },
      ])
      .install();
    render(
      <UsageEstimate
        wanted={[
          { kind: 'image_jobs', units: 10 },
          { kind: 'ai_jobs', units: 3 },
          { kind: 'research_runs', units: 4 },
          { kind: 'local_images', units: 0 },
        ]}
        none="—"
      />,
    );
    const group = await screen.findByRole('group', { name: 'برآورد مصرف' });
    expect(n.callsOf('usage_estimate')).toEqual([
      { wanted: [{ kind: 'image_jobs', units: 10 }, { kind: 'ai_jobs', units: 3 }, { kind: 'research_runs', units: 4 }] },
    ]);
    const lines = group.querySelectorAll('li');
    expect(lines[0]).toHaveTextContent('۱۰ کار تصویر — جای باقی‌ماندهٔ سقف: ۳۰ · به خط هشدار سقف می‌رسد.');
    expect(lines[1]).toHaveTextContent(/^۳ کار هوش مصنوعی$/);
    expect(lines[2]).toHaveTextContent('از سقف بیشتر است');
  });
});
