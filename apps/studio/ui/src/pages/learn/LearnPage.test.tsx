import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import { useViewportCheck, VIEWPORT_MIN_GAP_MS } from '../../core/useViewportCheck';
import { lessonGroups, percentDone, type TutorialView } from './LearnPage';
import { readStoredTour, routePath, TOUR_KEY, type Lesson } from './tour';

const b1 = brand('b1', 'کافه');

const lesson = (id: string, extra: Partial<Lesson> = {}): Lesson => ({
  id,
  feature: '',
  group: 'start',
  title_fa: `درس ${id}`,
  summary_fa: 'خلاصه',
  minutes: 3,
  steps: [
    { text_fa: 'گام یک', route: '/dashboard' },
    { text_fa: 'گام دو', route: '/settings?tab=x#cloud-providers', anchor: 'cloud-providers' },
    { text_fa: 'گام سه', route: '/learn' },
  ],
  done: false,
  resume_step: 0,
  is_new: false,
  ...extra,
});

const tutorial = (lessons: Lesson[], extra: Partial<TutorialView> = {}): TutorialView => ({
  lessons,
  groups: [{ id: 'start', title_fa: 'شروع کار' }],
  done: lessons.filter((l) => l.done).length,
  total: lessons.length,
  next: lessons.find((l) => !l.done)?.id ?? null,
  fresh: false,
  ...extra,
});

describe('lesson helpers', () => {
  it('groups: the view\'s, or one of all lessons; empty groups left out', () => {
    const a = lesson('a');
    const b = lesson('b', { group: 'pc' });
    expect(lessonGroups({ lessons: [a, b], groups: [] })).toEqual([{ id: '', title: 'درس‌ها', lessons: [a, b] }]);
    expect(lessonGroups({ lessons: [a], groups: [{ id: 'start', title_fa: 'ش' }, { id: 'x', title_fa: 'خالی' }] }).map((g) => g.id)).toEqual(['start']);
    expect(percentDone(1, 3)).toBe(33);
    expect(percentDone(0, 0)).toBe(0);
  });

  it('a step route counts by its path alone', () => {
    expect(routePath('/settings?tab=x#cloud-providers')).toBe('/settings');
    expect(routePath('/learn')).toBe('/learn');
  });

  it('an unreadable or empty stored tour is dropped; a stored step is kept in range', () => {
    window.localStorage.setItem(TOUR_KEY, '{oops');
    expect(readStoredTour()).toBeNull();
    window.localStorage.setItem(TOUR_KEY, JSON.stringify({ lesson: lesson('a', { steps: [] }), step: 0 }));
    expect(readStoredTour()).toBeNull();
    window.localStorage.setItem(TOUR_KEY, JSON.stringify({ lesson: lesson('a'), step: 9, collapsed: true }));
    expect(readStoredTour()).toMatchObject({ step: 2, collapsed: true });
  });
});

describe('the learn page and the tour', () => {

  const native = (view: TutorialView) =>
    signedInNative([b1], b1)
      .on('tutorial_view', view)
      .on('tutorial_mark', (args) => (args.done == null ? view : tutorial(view.lessons.map((l) => (l.id === args.lessonId ? { ...l, done: args.done === true } : l)))));

  it("numbers a lesson's steps with Persian numbering", async () => {
    renderApp(native(tutorial([lesson('a')])), '/learn');
    await userEvent.click(await screen.findByText('گام‌های این درس'));
    expect(screen.getAllByRole('list').filter((l) => l.tagName === 'OL' && !l.classList.contains('fa-steps'))).toEqual([]);
    expect(document.querySelector('details ol')).toHaveClass('fa-steps');
  });

  it('a lesson whose resume step is past its end opens at its last step; the card follows across pages', async () => {
    const user = userEvent.setup();
    const n = native(tutorial([lesson('a', { resume_step: 7 })]));
    renderApp(n, '/learn');
    await user.click(await screen.findByRole('button', { name: 'ادامه از گام ۸: «درس a»' }));
    const card = await screen.findByRole('region', { name: 'درس «درس a»' });
    expect(within(card).getByText('گام ۳ از ۳')).toBeInTheDocument();
    expect(n.calls.filter((c) => c.command === 'tutorial_mark').at(-1)?.args).toEqual({ lessonId: 'a', step: 2 });
    await user.click(within(card).getByRole('button', { name: 'گام پیش' }));
    expect(await screen.findByText('گام ۲ از ۳')).toBeInTheDocument();
    expect(pathNow()).toBe('/settings?tab=x');
    expect(screen.queryByText('این گام در صفحهٔ دیگری است.')).toBeNull();
  });

  it('a step with an anchor opens its page at that section', async () => {
    const user = userEvent.setup();
    const anchored = lesson('m', {
      steps: [
        { text_fa: 'کلیدها', route: '/settings', anchor: 'cloud-providers' },
        { text_fa: 'تنظیمات', route: '/settings' },
      ],
    });
    renderApp(native(tutorial([anchored])).on('studio_mode', { developer: false }), '/learn');
    await user.click(await screen.findByRole('button', { name: 'شروع درس درس m' }));
    expect(await screen.findByRole('tab', { selected: true })).toHaveAttribute('id', 'settings-tab-ai');
  });

  it('closing a lesson marks nothing; finishing marks it done', async () => {
    const user = userEvent.setup();
    const n = native(tutorial([lesson('a')]));
    const first = renderApp(n, '/learn');
    await user.click(await screen.findByRole('button', { name: 'شروع درس درس a' }));
    await user.click(await screen.findByRole('button', { name: 'بستن درس' }));
    expect(screen.queryByRole('region', { name: 'درس «درس a»' })).toBeNull();
    expect(n.calls.some((c) => c.command === 'tutorial_mark' && c.args.done !== undefined)).toBe(false);

    first.unmount();
    n.on('tutorial_view', tutorial([lesson('a', { resume_step: 2 })]));
    renderApp(n, '/learn');
    await user.click(await screen.findByRole('button', { name: 'ادامه از گام ۳: «درس a»' }));
    await user.click(await screen.findByRole('button', { name: 'پایان درس' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'درس «درس a»' })).toBeNull());
    expect(n.calls.filter((c) => c.command === 'tutorial_mark').at(-1)?.args).toEqual({ lessonId: 'a', done: true });
  });

  it('a reload shows the same step folded as before; the card hides on sign-in', async () => {
    window.localStorage.setItem(TOUR_KEY, JSON.stringify({ lesson: lesson('a'), step: 1, collapsed: true }));
    const first = renderApp(native(tutorial([lesson('a')])), '/learn');
    expect(await screen.findByRole('button', { name: 'نمایش درس «درس a»، گام ۲ از ۳' })).toBeInTheDocument();
    first.unmount();
    renderApp(native(tutorial([lesson('a')])).on('restore_session', null), '/login');
    await waitFor(() => expect(pathNow()).toBe('/login'));
    expect(screen.queryByRole('button', { name: /نمایش درس/ })).toBeNull();
  });
});

function ViewportProbe() {
  useViewportCheck();
  return null;
}

describe('the viewport check', () => {
  it('many resizes in half a second make one report; the next comes no sooner than 3 s later', async () => {
    vi.useFakeTimers();
    try {
      const n = new FakeNative().on('viewport_check', false);
      n.install();
      render(<ViewportProbe />);
      const reports = () => n.calls.filter((c) => c.command === 'viewport_check').length;
      for (let i = 0; i < 5; i++) {
        window.dispatchEvent(new Event('resize'));
        await act(async () => {
          vi.advanceTimersByTime(100);
        });
      }
      await act(async () => {
        vi.advanceTimersByTime(500);
      });
      expect(reports()).toBe(1);
      expect(n.calls[0]?.args).toEqual({ cssWidth: window.innerWidth, cssHeight: window.innerHeight });
      window.dispatchEvent(new Event('focus'));
      await act(async () => {
        vi.advanceTimersByTime(600);
      });
      expect(reports()).toBe(1);
      await act(async () => {
        vi.advanceTimersByTime(VIEWPORT_MIN_GAP_MS);
      });
      window.dispatchEvent(new Event('resize'));
      await act(async () => {
        vi.advanceTimersByTime(600);
      });
      expect(reports()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
