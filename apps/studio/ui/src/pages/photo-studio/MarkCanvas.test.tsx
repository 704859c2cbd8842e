import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Mark } from './marks';
import { MarkCanvas } from './MarkCanvas';

// The test browser has no pointer events of its own: a mouse event with a pointer id stands in.
if (typeof window.PointerEvent === 'undefined') {
  class TestPointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  window.PointerEvent = TestPointerEvent as unknown as typeof PointerEvent;
}

function Harness({ start = [] as Mark[], onMarks }: { start?: Mark[]; onMarks: (m: Mark[]) => void }) {
  const [marks, setMarks] = useState<Mark[]>(start);
  return (
    <MarkCanvas
      src="x.jpg"
      alt="عکس"
      marks={marks}
      onChange={(m) => {
        setMarks(m);
        onMarks(m);
      }}
    />
  );
}

// The canvas laid out at 200 × 100 pixels from the page's corner.
function layOut() {
  const area = screen.getByTestId('mark-canvas');
  vi.spyOn(area, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
  return area;
}
const pointer = (type: 'pointerDown' | 'pointerMove' | 'pointerUp', el: HTMLElement, x: number, y: number) =>
  fireEvent[type](el, { clientX: x, clientY: y, pointerId: 1, bubbles: true });

describe('the mark canvas', () => {
  it('draws a box by dragging and a pin by clicking, in fractions of the picture', () => {
    const seen = vi.fn();
    render(<Harness onMarks={seen} />);
    const area = layOut();
    pointer('pointerDown', area, 150, 80);
    pointer('pointerMove', area, 60, 20);
    pointer('pointerUp', area, 50, 10);
    expect(seen).toHaveBeenLastCalledWith([{ kind: 'rect', x: 0.25, y: 0.1, w: 0.5, h: expect.closeTo(0.7), note: '' }]);
    pointer('pointerDown', area, 100, 50);
    pointer('pointerUp', area, 100, 50);
    expect(seen.mock.lastCall?.[0][1]).toEqual({ kind: 'pin', x: 0.5, y: 0.5, size: 0.04, note: '' });
    expect(screen.getByRole('textbox', { name: /نقطهٔ آبی/ })).toBeInTheDocument();
  });

  it('takes no thirteenth mark and keeps notes within 200 characters', () => {
    const twelve: Mark[] = Array.from({ length: 12 }, () => ({ kind: 'rect', x: 0.1, y: 0.1, w: 0.1, h: 0.1, note: '' }));
    const seen = vi.fn();
    render(<Harness start={twelve} onMarks={seen} />);
    expect(screen.getByRole('button', { name: 'افزودن کادر وسط عکس' })).toBeDisabled();
    const area = layOut();
    pointer('pointerDown', area, 10, 10);
    pointer('pointerUp', area, 90, 90);
    expect(seen).not.toHaveBeenCalled();
    const first = screen.getAllByRole('textbox')[0]!;
    fireEvent.change(first, { target: { value: 'x'.repeat(201) } });
    expect(seen).not.toHaveBeenCalled();
    fireEvent.change(first, { target: { value: '😀'.repeat(200) } });
    expect(seen.mock.lastCall?.[0][0].note).toBe('😀'.repeat(200));
  });
});
