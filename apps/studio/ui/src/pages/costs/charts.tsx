// The small charts of the costs page: a day chart (line, columns or stacked columns) with its
// scale, day labels, selection and tooltip; the card around a chart with its table; the legend;
// and a list of bars.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

const numberFormat = (digits: number) => new Intl.NumberFormat('fa-IR', { maximumFractionDigits: digits });

/** The top of the scale: the maximum raised to the first 1, 2, 2.5, 5 or 10 times a power of ten. */
export function niceTop(max: number): number {
  if (!(max > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(max));
  for (const step of [1, 2, 2.5, 5, 10]) if (step * power >= max - 1e-9) return step * power;
  return 10 * power;
}

/** A grid label: thousands, millions and billions in words, one fraction digit (two below 10). */
export function compactNumber(value: number): string {
  const units: [number, string][] = [
    [1e9, ' میلیارد'],
    [1e6, ' میلیون'],
    [1e3, ' هزار'],
  ];
  for (const [size, word] of units) if (Math.abs(value) >= size) return `${numberFormat(1).format(value / size)}${word}`;
  return numberFormat(Math.abs(value) < 10 ? 2 : 1).format(value);
}

/** Which day labels show: every k-th day, and the last when it is at least half a step on. */
export function labelDays(days: number, plotWidth: number): number[] {
  if (days <= 0) return [];
  const k = Math.max(1, Math.ceil(days / Math.max(2, Math.floor(plotWidth / 70))));
  const shown: number[] = [];
  for (let i = 0; i < days; i += k) shown.push(i);
  const last = days - 1;
  if (shown[shown.length - 1] !== last && last - shown[shown.length - 1]! >= k / 2) shown.push(last);
  return shown;
}

export interface Series {
  name: string;
  slot: 1 | 2;
  values: (number | null)[];
}

const PAD = { left: 52, right: 14, top: 30, bottom: 26 };
const HEIGHT = 220;

export function DayChart({
  kind,
  days,
  dayLabel,
  longLabel,
  series,
  format,
  unit,
  label,
  marks,
  markName,
}: {
  kind: 'line' | 'columns' | 'stacked';
  days: string[];
  dayLabel: (d: string) => string;
  longLabel: (d: string) => string;
  series: Series[];
  format: (v: number) => string;
  unit: string;
  label: string;
  marks?: boolean[];
  markName?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(560);
  const [selected, setSelected] = useState<number | null>(null);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(240, el.clientWidth || 560));
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);
  const plot = width - PAD.left - PAD.right;
  const inner = HEIGHT - PAD.top - PAD.bottom;
  const dayMax = days.map((_, i) =>
    kind === 'stacked'
      ? series.reduce((s, x) => s + Math.max(0, x.values[i] ?? 0), 0)
      : Math.max(0, ...series.map((x) => x.values[i] ?? 0)),
  );
  const top = niceTop(Math.max(0, ...dayMax));
  const band = days.length > 0 ? plot / days.length : plot;
  const y = (v: number) => PAD.top + inner - (v / top) * inner;
  const x = (i: number) => PAD.left + band * i + band / 2;
  const bar = Math.max(1, Math.min(24, band - 4));
  const keys = (e: KeyboardEvent) => {
    const last = days.length - 1;
    if (last < 0) return;
    if (e.key === 'ArrowRight') setSelected((s) => (s === null ? 0 : Math.min(last, s + 1)));
    else if (e.key === 'ArrowLeft') setSelected((s) => (s === null ? last : Math.max(0, s - 1)));
    else if (e.key === 'Home') setSelected(0);
    else if (e.key === 'End') setSelected(last);
    else if (e.key === 'Escape') setSelected(null);
    else return;
    e.preventDefault();
  };
  const lineSeries = series[0];
  const points = kind === 'line' && lineSeries ? lineSeries.values : [];
  const segments: string[] = [];
  let current: string[] = [];
  points.forEach((v, i) => {
    if (v === null || v === undefined) {
      if (current.length) segments.push(current.join(' '));
      current = [];
    } else current.push(`${x(i)},${y(v)}`);
  });
  if (current.length) segments.push(current.join(' '));
  const lastKnown = points.reduce<number | null>((found, v, i) => (v !== null && v !== undefined ? i : found), null);

  return (
    <div ref={box} dir="ltr" style={{ position: 'relative' }}>
      <svg
        role="img"
        aria-label={label}
        tabIndex={0}
        width={width}
        height={HEIGHT}
        onKeyDown={keys}
        onBlur={() => setSelected(null)}
        onMouseLeave={() => setSelected(null)}
        onMouseMove={(e) => {
          const rect = (e.currentTarget as SVGSVGElement).getBoundingClientRect();
          const i = Math.floor((e.clientX - rect.left - PAD.left) / band);
          setSelected(i >= 0 && i < days.length ? i : null);
        }}
      >
        <text x={4} y={14} fontSize={11}>
          {unit}
        </text>
        {[0, 0.25, 0.5, 0.75, 1].map((f) => (
          <g key={f} data-grid={f}>
            <line x1={PAD.left} x2={width - PAD.right} y1={y(top * f)} y2={y(top * f)} stroke={f === 0 ? 'currentColor' : '#ddd'} />
            <text x={PAD.left - 4} y={y(top * f) + 4} fontSize={10} textAnchor="end">
              {compactNumber(top * f)}
            </text>
          </g>
        ))}
        {selected !== null && <rect x={PAD.left + band * selected} y={PAD.top} width={band} height={inner} fill="rgba(0,0,0,0.06)" />}
        {kind !== 'line' &&
          days.map((_, i) => {
            let base = 0;
            return series.map((s, k) => {
              const v = s.values[i] ?? 0;
              if (kind === 'columns' && k > 0) return null;
              if (!(v > 0)) return null;
              const h = Math.max(1, (v / top) * inner - (kind === 'stacked' && base > 0 ? 2 : 0));
              const y0 = y(base) - (kind === 'stacked' && base > 0 ? 2 : 0);
              base += v;
              return <rect key={`${i}-${k}`} x={x(i) - bar / 2} y={y0 - h} width={bar} height={h} fill={`var(--chart-${s.slot}, #5b6ee1)`} />;
            });
          })}
        {segments.map((pts, i) => (
          <polyline key={i} points={pts} fill="none" stroke="var(--chart-1, #5b6ee1)" strokeWidth={2} />
        ))}
        {kind === 'line' &&
          marks?.map((m, i) => (m && points[i] !== null && points[i] !== undefined ? <circle key={i} cx={x(i)} cy={y(points[i]!)} r={5} fill="var(--chart-2, #e1a55b)" /> : null))}
        {kind === 'line' && lastKnown !== null && (
          <g>
            <circle cx={x(lastKnown)} cy={y(points[lastKnown]!)} r={3} fill="var(--chart-1, #5b6ee1)" />
            <text x={x(lastKnown)} y={y(points[lastKnown]!) - 8} fontSize={10} textAnchor="end">
              {format(points[lastKnown]!)}
            </text>
          </g>
        )}
        {labelDays(days.length, plot).map((i) => (
          <text key={i} x={x(i)} y={HEIGHT - 8} fontSize={10} textAnchor="middle" data-day={i}>
            {dayLabel(days[i]!)}
          </text>
        ))}
      </svg>
      {selected !== null && days[selected] !== undefined && (
        <div role="tooltip" style={{ position: 'absolute', top: PAD.top, [x(selected) > width / 2 ? 'right' : 'left']: 8 }}>
          <div>{longLabel(days[selected]!)}</div>
          {series.map((s) => {
            const v = s.values[selected];
            return (
              <div key={s.name}>
                <span style={{ color: `var(--chart-${s.slot})` }}>■</span> {v === null || v === undefined ? '—' : format(v)} {s.name}
              </div>
            );
          })}
          {marks?.[selected] && markName && <div>{markName}</div>}
        </div>
      )}
    </div>
  );
}

export function ChartCard({
  title,
  summary,
  table,
  children,
}: {
  title: string;
  summary: string;
  table?: { head: string[]; rows: (string | number)[][] };
  children: ReactNode;
}) {
  return (
    <figure aria-label={title}>
      <figcaption>
        <strong>{title}</strong>
        <div>{summary}</div>
      </figcaption>
      {children}
      {table && (
        <details>
          <summary>نمایش جدول</summary>
          <div tabIndex={0} style={{ maxHeight: 360, overflow: 'auto' }}>
            <table>
              <thead>
                <tr>
                  {table.head.map((h, i) => (
                    <th key={i}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {table.rows.map((r, i) => (
                  <tr key={i}>
                    {r.map((c, j) => (
                      <td key={j}>{c}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </details>
      )}
    </figure>
  );
}

export function ChartLegend({ entries }: { entries: { name: string; slot: 1 | 2; dot?: boolean }[] }) {
  if (entries.length < 2) return null;
  return (
    <ul aria-label="راهنمای رنگ‌ها" style={{ display: 'flex', gap: 12, listStyle: 'none', padding: 0 }}>
      {entries.map((e) => (
        <li key={e.name}>
          <span style={{ color: `var(--chart-${e.slot})` }}>{e.dot ? '●' : '■'}</span> {e.name}
        </li>
      ))}
    </ul>
  );
}

export interface BarRow {
  label: string;
  value: number;
  note?: string;
}

/** Largest first; beyond seven rows the first six stay and the rest fold into one. */
export function foldBreakdown(rows: readonly BarRow[], other: (k: number) => string): BarRow[] {
  const sorted = [...rows].sort((a, b) => b.value - a.value);
  if (sorted.length <= 7) return sorted;
  const rest = sorted.slice(6);
  return [...sorted.slice(0, 6), { label: other(rest.length), value: rest.reduce((s, r) => s + r.value, 0) }];
}

export function BarList({ rows, format }: { rows: readonly BarRow[]; format: (v: number) => string }) {
  if (rows.length === 0) return <p>—</p>;
  const max = Math.max(...rows.map((r) => r.value));
  return (
    <ul style={{ listStyle: 'none', padding: 0 }}>
      {rows.map((r, i) => {
        const share = r.value > 0 && max > 0 ? Math.max(1.5, (r.value / max) * 100) : 0;
        return (
          <li key={`${r.label}-${i}`}>
            <span>{r.label}</span>{' '}
            <span aria-hidden="true" style={{ display: 'inline-block', width: `${share}%`, maxWidth: '60%', height: 8, background: 'var(--chart-1)' }} />{' '}
            <span>{format(r.value)}</span>
            {r.note && <small> {r.note}</small>}
          </li>
        );
      })}
    </ul>
  );
}
