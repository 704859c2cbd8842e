// The made picture with the person's marks on it: drag to draw a box, click to set a pin, or add a
// box from the button; each mark takes a short note of what is wrong there.
import { useRef, useState, type PointerEvent } from 'react';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { codePointCount } from '../../widgets/codePoints';
import { boxFromCorners, fractionIn, MARK_NOTE_MAX, markBoxPercent, markColor, MAX_MARKS, PIN_SIZE, type Mark } from './marks';

export interface MarkCanvasProps {
  src: string;
  alt: string;
  marks: Mark[];
  onChange: (marks: Mark[]) => void;
  disabled?: boolean;
}

const DRAG_MIN = 0.01;

export function MarkCanvas({ src, alt, marks, onChange, disabled = false }: MarkCanvasProps) {
  const area = useRef<HTMLDivElement>(null);
  const [start, setStart] = useState<{ x: number; y: number } | null>(null);
  const [end, setEnd] = useState<{ x: number; y: number } | null>(null);
  const full = marks.length >= MAX_MARKS;

  const at = (e: PointerEvent<HTMLDivElement>) => {
    const box = area.current?.getBoundingClientRect();
    return box ? fractionIn(e.clientX, e.clientY, box) : null;
  };
  const add = (m: Mark) => !full && onChange([...marks, m]);

  const down = (e: PointerEvent<HTMLDivElement>) => {
    if (disabled || full) return;
    const p = at(e);
    if (!p) return;
    area.current?.setPointerCapture?.(e.pointerId);
    setStart(p);
    setEnd(p);
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    if (!start) return;
    const p = at(e);
    if (p) setEnd(p);
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    if (!start) return;
    const p = at(e) ?? end ?? start;
    setStart(null);
    setEnd(null);
    if (Math.abs(p.x - start.x) < DRAG_MIN && Math.abs(p.y - start.y) < DRAG_MIN) {
      add({ kind: 'pin', x: start.x, y: start.y, size: PIN_SIZE, note: '' });
      return;
    }
    const box = boxFromCorners(start.x, start.y, p.x, p.y);
    if (box) add(box);
  };

  const setNote = (i: number, note: string) => {
    if (codePointCount(note) > MARK_NOTE_MAX) return;
    onChange(marks.map((m, k) => (k === i ? { ...m, note } : m)));
  };
  const drawing = start && end ? boxFromCorners(start.x, start.y, end.x, end.y) : null;

  return (
    <div>
      <div
        ref={area}
        data-testid="mark-canvas"
        style={{ position: 'relative', display: 'inline-block', cursor: disabled ? 'default' : 'crosshair', touchAction: 'none' }}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
      >
        <img src={src} alt={alt} draggable={false} style={{ display: 'block', maxWidth: '100%' }} />
        {marks.map((m, i) => {
          const b = markBoxPercent(m);
          return (
            <span
              key={i}
              aria-hidden="true"
              style={{
                position: 'absolute',
                left: `${b.left}%`,
                top: `${b.top}%`,
                width: `${b.width}%`,
                height: `${b.height}%`,
                border: `3px solid ${markColor(i).css}`,
                borderRadius: m.kind === 'pin' ? '50%' : undefined,
                boxSizing: 'border-box',
                pointerEvents: 'none',
              }}
            />
          );
        })}
        {drawing && (
          <span
            aria-hidden="true"
            style={{
              position: 'absolute',
              left: `${drawing.x * 100}%`,
              top: `${drawing.y * 100}%`,
              width: `${drawing.w * 100}%`,
              height: `${drawing.h * 100}%`,
              border: `2px dashed ${markColor(marks.length).css}`,
              pointerEvents: 'none',
            }}
          />
        )}
      </div>
      <p className={page.hint}>
        {full ? `حداکثر ${MAX_MARKS} علامت؛ برای علامت تازه یکی را بردارید.` : 'روی عکس بکشید تا کادر بگذارید، یا برای یک نقطه کلیک کنید.'}
      </p>
      <Button variant="secondary" disabled={disabled || full} onClick={() => add({ kind: 'rect', x: 0.35, y: 0.35, w: 0.3, h: 0.3, note: '' })}>
        افزودن کادر وسط عکس
      </Button>
      {marks.length > 0 && (
        <ol aria-label="علامت‌ها">
          {marks.map((m, i) => (
            <li key={i}>
              <label>
                {`${m.kind === 'pin' ? 'نقطهٔ' : 'کادر'} ${markColor(i).label}: چه ایرادی دارد؟`}
                <input value={m.note} disabled={disabled} onChange={(e) => setNote(i, e.target.value)} />
              </label>
              <Button variant="secondary" disabled={disabled} onClick={() => onChange(marks.filter((_, k) => k !== i))}>
                {`برداشتن علامت ${i + 1}`}
              </Button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
