// How a planned run fits the brand's usage limits: one line per kind of metered work, with what
// room the limit still has and whether the run reaches its warning line or goes over it.
import { useEffect, useState } from 'react';
import { callCommand } from '../core/bridge';
import type { UsageEstimateLine, Wanted } from '../core/commands.gen';
import { formatCount } from './format';

export const usageKindLabels: Readonly<Record<string, string>> = {
  ai_jobs: 'کار هوش مصنوعی',
  research_runs: 'پژوهش',
  metric_reads: 'خواندن آمار',
  market_publications: 'انتشار در بازار',
  social_publications: 'انتشار در شبکه',
  llm_tokens: 'حجم متن مدل زبانی',
  image_jobs: 'کار تصویر',
  local_llm_calls: 'فراخوانی مدل روی رایانه',
  local_images: 'تصویر ساخته‌شده روی رایانه',
};

export type { Wanted } from '../core/commands.gen';

export function UsageEstimate({ wanted, none, className }: { wanted: readonly Wanted[]; none: string; className?: string }) {
  const rows = wanted.filter((w) => w.units > 0);
  const key = JSON.stringify(rows);
  const [verdicts, setVerdicts] = useState<UsageEstimateLine[]>([]);
  useEffect(() => {
    let live = true;
    setVerdicts([]);
    const asked: Wanted[] = JSON.parse(key);
    if (asked.length === 0) return;
    callCommand('usage_estimate', { wanted: asked }).then(
      (v) => live && setVerdicts(Array.isArray(v) ? v : []),
      () => live && setVerdicts([]),
    );
    return () => {
      live = false;
    };
  }, [key]);
  if (verdicts.length === 0)
    return (
      <p role="status" className={className}>
        {none}
      </p>
    );
  return (
    <div role="group" aria-label="برآورد مصرف" className={className}>
      <p>برآورد مصرف این اجرا</p>
      <ul>
        {verdicts.map((v) => (
          <li key={v.kind} data-level={v.level}>
            {formatCount(v.wanted)} {usageKindLabels[v.kind] ?? v.kind}
            {v.remaining !== null ? ` — جای باقی‌ماندهٔ سقف: ${formatCount(v.remaining)}` : ''}
            {v.level === 'warn' && <span style={{ opacity: 0.7 }}> · به خط هشدار سقف می‌رسد.</span>}
            {v.level === 'over' && (
              <span style={{ color: 'var(--danger, #b00020)' }}>
                {' '}
                · از سقف بیشتر است؛ سرور بخشی از کار را نمی‌پذیرد. از مدیر مالی بخواهید سقف را ببیند.
              </span>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
