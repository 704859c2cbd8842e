import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fakeNative';
import { PET_MOOD_EVENT, setPetMood } from './mood';
import { SceneHost } from './SceneHost';
import { brandLine, cornerBox, dodgeCorner, greetingText, hiddenKey, isDrag, lastOpenKey, localDate, nearestCorner, opensByItself } from './sceneRules';
import { sceneStore, type Moment, type PetSettings, type TodayScene } from './sceneStore';

const pet = (extra: Partial<PetSettings> = {}): PetSettings => ({
  on: true,
  look: 'fox',
  name: '',
  corner: 'bottom-start',
  collapsed: false,
  looks: ['fox'],
  corners: ['bottom-start', 'bottom-end', 'top-start', 'top-end'],
  ...extra,
});

const scene = (extra: Partial<TodayScene> = {}): TodayScene => ({
  greeting: { part: 'morning', first: false, gone_days: null },
  scene: 'daily',
  moments: [],
  unread: 0,
  notices: [],
  waiting_customer: 0,
  brands: [],
  ...extra,
});

const moment = (id: string, extra: Partial<Moment> = {}): Moment => ({
  id,
  kind: 'tip',
  level: 'info',
  business_id: 'b1',
  title: `لحظهٔ ${id}`,
  body: '',
  route: '',
  priority: 'normal',
  state: 'seen',
  created: 0,
  ...extra,
});

// The test window has no pointer events; mouse events with a pointer id stand in for them.
if (typeof window.PointerEvent === 'undefined') {
  class PointerEventStandIn extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  (window as unknown as { PointerEvent: unknown }).PointerEvent = PointerEventStandIn;
}

let native: FakeNative;
beforeEach(() => {
  sceneStore.reset();
  document.documentElement.dir = 'rtl';
  native = new FakeNative().install();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('when the panel opens by itself', () => {
  const today = localDate();
  it.each([
    ['daily', scene(), null, null, true],
    ['daily, opened earlier today', scene(), today, null, false],
    ['daily, hidden today', scene(), null, today, false],
    ['daily, opened yesterday', scene(), '2000-01-01', '2000-01-01', true],
    ['never, with a high moment', scene({ scene: 'never', moments: [moment('a', { priority: 'high' })] }), null, null, false],
    ['important with nothing important', scene({ scene: 'important', moments: [moment('a')], unread: 3 }), null, null, false],
    ['important, a high moment', scene({ scene: 'important', moments: [moment('a', { priority: 'high' })] }), null, null, true],
    ['important, a warning notice', scene({ scene: 'important', notices: [{ id: 'n', title: 't', body: '', short: '', severity: 'warn', category: 'service', link: '', created: 0 }] }), null, null, true],
    ['important, a waiting ticket', scene({ scene: 'important', waiting_customer: 1 }), null, null, true],
  ])('%s', (_, s, last, hidden, opens) => {
    expect(opensByItself(s, last, hidden, today)).toBe(opens);
  });
});

describe('rules of the scene', () => {
  it.each([
    [100000, 60000],
    [100, 500],
    [undefined, 6000],
    [2500, 2500],
  ])('a mood reported for %s ms lasts %s ms', (ms, want) => {
    const seen: unknown[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(PET_MOOD_EVENT, listen);
    setPetMood('happy', ms);
    window.removeEventListener(PET_MOOD_EVENT, listen);
    expect(seen).toEqual([{ mood: 'happy', ms: want }]);
  });

  it.each([
    [900, 700, true, 'bottom-start'],
    [100, 700, true, 'bottom-end'],
    [900, 100, true, 'top-start'],
    [100, 100, false, 'top-start'],
    [900, 700, false, 'bottom-end'],
  ] as const)('a drop at (%s, %s) of a 1000 × 800 window (right to left: %s) goes to %s', (x, y, rtl, want) => {
    expect(nearestCorner(x, y, 1000, 800, rtl)).toBe(want);
  });

  it.each([
    ['a field under it', { left: 930, top: 730, right: 960, bottom: 760 }, 'bottom-end'],
    ['a bar along the bottom', { left: 0, top: 700, right: 1000, bottom: 800 }, 'top-start'],
    ['the whole window', { left: 0, top: 0, right: 1000, bottom: 800 }, null],
    ['a field elsewhere', { left: 400, top: 300, right: 500, bottom: 340 }, null],
  ] as const)('from bottom-start, %s sends it to %s', (_, target, want) => {
    const at = (c: Parameters<typeof cornerBox>[0]) => cornerBox(c, 1000, 800, 80, true);
    expect(at('bottom-start')).toEqual({ left: 924, top: 724, right: 988, bottom: 788 });
    expect(dodgeCorner('bottom-start', target, at)).toBe(want);
  });

  it.each([
    [4, 0, false],
    [4, -5, false],
    [10, 0, true],
    [0, -6, true],
  ])('a move of (%s, %s) is a drag: %s', (dx, dy, drag) => expect(isDrag(dx, dy)).toBe(drag));

  it.each([
    [{ plan: '', status: '' }, 'بدون اشتراک فعال', 'bad'],
    [{ plan: 'پایه', status: 'active', days_left: 3 }, 'پایه · ۳ روز مانده', 'warn'],
    [{ plan: 'پایه', status: 'active', days_left: 12, used_pct: 80 }, 'پایه · ۱۲ روز مانده · ۸۰٪ از اشتراک مصرف شده', 'warn'],
    [{ plan: '', status: 'grace', posts_next_7_days: 2 }, 'اشتراک · مهلت پرداخت · ۲ پست در هفتهٔ آینده', 'warn'],
    [{ plan: 'پایه', status: 'expired', days_left: 1, used_pct: 10 }, 'پایه · اشتراک تمام شده · ۱۰٪ از اشتراک مصرف شده', 'bad'],
    [{ plan: 'پایه', status: 'active' }, 'پایه', 'ok'],
  ])('brand %j reads "%s"', (b, text, tone) => {
    const line = brandLine({ id: 'b', name: 'ب', days_left: null, used_pct: null, posts_next_7_days: 0, accounts: 1, ...b });
    expect(line).toEqual({ text, tone });
  });

  it.each([
    ['morning', 'صبح بخیر'],
    ['night', 'شب بخیر'],
    ['afternoon', 'سلام'],
    ['day', 'سلام'],
  ])('the greeting of %s is %s', (part, text) => expect(greetingText(part)).toBe(text));
});

describe('the scene store', () => {
  it('puts the settings back when a change fails', async () => {
    native.on('scene_today', scene()).on('pet_get', pet());
    await sceneStore.loadScene();
    native.fail('pet_set', 'server.unreachable');
    await expect(sceneStore.updatePet({ corner: 'top-end' })).rejects.toBeTruthy();
    expect(sceneStore.get().pet?.corner).toBe('bottom-start');
    native.on('pet_set', (a) => pet({ corner: a.change.corner ?? '' }));
    await sceneStore.updatePet({ corner: 'top-end' });
    expect(sceneStore.get().pet?.corner).toBe('top-end');
  });

  it.each([
    ['shown', 2],
    ['acted', 1],
    ['dismiss', 1],
  ] as const)('a moment marked %s leaves %s moments', async (action, left) => {
    native.on('scene_today', scene({ moments: [moment('a'), moment('b')] })).on('pet_get', pet()).on('scene_mark', null);
    await sceneStore.loadScene();
    await sceneStore.markMoment('a', action);
    expect(sceneStore.get().today?.moments).toHaveLength(left);
    expect(native.callsOf('scene_mark')).toEqual([{ id: 'a', action }]);
  });

  it.each([
    ['the scene fails', false, true, null, true],
    ['the companion fails', true, false, 'scene', false],
  ])('when %s', async (_, sceneOk, petOk, answer, hasPet) => {
    if (sceneOk) native.on('scene_today', scene());
    else native.fail('scene_today', 'server.unreachable');
    if (petOk) native.on('pet_get', pet());
    else native.fail('pet_get', 'server.unreachable');
    const got = await sceneStore.loadScene();
    expect(got === null ? null : 'scene').toBe(answer);
    expect(sceneStore.get().loaded).toBe(true);
    expect(sceneStore.get().pet !== null).toBe(hasPet);
  });

  it('stores the answered scene choice', async () => {
    native.on('scene_today', scene()).on('pet_get', pet()).on('scene_set_choice', { scene: 'never', choices: [] });
    await sceneStore.loadScene();
    await sceneStore.setSceneChoice('never');
    expect(native.callsOf('scene_set_choice')).toEqual([{ scene: 'never' }]);
    expect(sceneStore.get().today?.scene).toBe('never');
  });
});

let path = '';
function PathProbe() {
  path = useLocation().pathname;
  return null;
}
function Host({ username = 'mina' }: { username?: string }) {
  const navigate = useNavigate();
  return (
    <>
      <PathProbe />
      <SceneHost username={username} ready localTasks={0} go={navigate} openSecretary={() => {}} />
    </>
  );
}
const renderHost = (at = '/dashboard') =>
  render(
    <MemoryRouter initialEntries={[at]}>
      <Routes>
        <Route path="*" element={<Host />} />
      </Routes>
    </MemoryRouter>,
  );
const picture = () => screen.getByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' });

describe('the scene host and the companion', () => {
  it('opens by itself once a day, marks the new moments shown, and "برویم" marks and goes', async () => {
    native
      .on('scene_today', scene({ moments: [moment('m1', { state: 'new', route: '/queue' }), moment('m2')] }))
      .on('pet_get', pet())
      .on('scene_mark', null);
    const first = renderHost();
    await screen.findByRole('complementary', { name: 'صبح بخیر' });
    await waitFor(() => expect(native.callsOf('scene_mark')).toEqual([{ id: 'm1', action: 'shown' }]));
    expect(window.localStorage.getItem(lastOpenKey('mina'))).toBe(localDate());
    fireEvent.click(screen.getByRole('button', { name: 'برویم' }));
    await waitFor(() => expect(path).toBe('/queue'));
    expect(native.callsOf('scene_mark')).toContainEqual({ id: 'm1', action: 'acted' });
    expect(screen.queryByRole('complementary')).toBeNull();
    first.unmount();

    sceneStore.reset();
    renderHost();
    await screen.findByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' });
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('stays closed when hidden today, and the picture opens it', async () => {
    window.localStorage.setItem(hiddenKey('mina'), localDate());
    native.on('scene_today', scene()).on('pet_get', pet());
    renderHost();
    fireEvent.click(await screen.findByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' }));
    expect(screen.getByRole('complementary', { name: 'صبح بخیر' })).toBeInTheDocument();
    expect(screen.getByText('همه‌چیز آرام است؛ کاری منتظر شما نیست.')).toBeInTheDocument();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('closes on a typed character with its line, and "امروز دیگر نشان نده" stores the day', async () => {
    native.on('scene_today', scene({ moments: [moment('a'), moment('b')] })).on('pet_get', pet());
    renderHost();
    await screen.findByRole('complementary');
    fireEvent.keyDown(document, { key: 'x' });
    expect(screen.queryByRole('complementary')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent('۲ پیام برای شما دارم');
    fireEvent.click(picture());
    fireEvent.click(screen.getByRole('button', { name: 'امروز دیگر نشان نده' }));
    expect(window.localStorage.getItem(hiddenKey('mina'))).toBe(localDate());
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it.each([
    ['/photo-studio', false],
    ['/photo-studio/session/1', false],
    ['/templates/projects/p1', false],
    ['/templates', true],
    ['/dashboard', true],
  ])('on %s the companion shows: %s', async (at, shows) => {
    native.on('scene_today', scene({ scene: 'never' })).on('pet_get', pet());
    renderHost(at);
    await waitFor(() => expect(sceneStore.get().loaded).toBe(true));
    expect(screen.queryByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' }) !== null).toBe(shows);
  });

  it('hides while a dialog is open', async () => {
    native.on('scene_today', scene({ scene: 'never' })).on('pet_get', pet());
    renderHost();
    await screen.findByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' });
    const dialog = document.createElement('div');
    dialog.setAttribute('aria-modal', 'true');
    act(() => void document.body.appendChild(dialog));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' })).toBeNull());
    act(() => dialog.remove());
    await screen.findByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' });
  });

  it('moves to the next corner, collapses and reopens, and shows a failed change', async () => {
    native.on('scene_today', scene({ scene: 'never' })).on('pet_get', pet({ name: 'روبی' }));
    native.on('pet_set', (a) => ({ ...pet(), ...sceneStore.get().pet, ...(a.change as Partial<PetSettings>) }));
    renderHost();
    fireEvent.click(await screen.findByRole('button', { name: 'رفتن به گوشهٔ بعدی' }));
    await waitFor(() => expect(document.querySelector('[data-corner]')?.getAttribute('data-corner')).toBe('bottom-end'));
    expect(native.callsOf('pet_set')).toEqual([{ change: { corner: 'bottom-end' } }]);
    fireEvent.click(screen.getByRole('button', { name: 'جمع کردن روبی' }));
    fireEvent.click(await screen.findByRole('button', { name: 'باز کردن روبی' }));
    await screen.findByRole('button', { name: 'روبی؛ باز کردن پیام‌های امروز' });
    native.fail('pet_set', 'server.unreachable');
    fireEvent.click(screen.getByRole('button', { name: 'پنهان‌کردن روبی (از تنظیمات دوباره برمی‌گردد)' }));
    await waitFor(() => expect(sceneStore.get().pet?.on).toBe(true));
    expect(screen.getByRole('button', { name: 'روبی؛ باز کردن پیام‌های امروز' })).toBeInTheDocument();
  });

  it.each([
    [4, 'a click opens the panel', null],
    [10, 'a drag moves it', 'top-end'],
  ])('a pointer moved %s px: %s', async (dx, _, corner) => {
    native.on('scene_today', scene({ scene: 'never' })).on('pet_get', pet());
    native.on('pet_set', (a) => ({ ...pet(), ...sceneStore.get().pet, ...(a.change as Partial<PetSettings>) }));
    renderHost();
    const button = await screen.findByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' });
    // A 1024 × 768 window: from the lower right towards the top left quarter when dragged.
    const [x0, y0] = [1000, 740];
    const [x1, y1] = corner ? [100, 100] : [x0 - dx, y0];
    fireEvent.pointerDown(button, { clientX: x0, clientY: y0, pointerId: 1 });
    fireEvent.pointerMove(button, { clientX: x0 - dx, clientY: y0, pointerId: 1 });
    fireEvent.pointerMove(button, { clientX: x1, clientY: y1, pointerId: 1 });
    fireEvent.pointerUp(button, { clientX: x1, clientY: y1, pointerId: 1 });
    fireEvent.click(button);
    if (corner) {
      await waitFor(() => expect(native.callsOf('pet_set')).toEqual([{ change: { corner } }]));
      expect(screen.queryByRole('complementary')).toBeNull();
    } else {
      expect(screen.getByRole('complementary')).toBeInTheDocument();
      expect(native.callsOf('pet_set')).toEqual([]);
    }
  });

  it('shows a reported mood with its saying, then rests', async () => {
    native.on('scene_today', scene({ scene: 'never' })).on('pet_get', pet());
    renderHost();
    await screen.findByRole('button', { name: 'منشی؛ باز کردن پیام‌های امروز' });
    vi.useFakeTimers();
    act(() => setPetMood('celebrate', 100));
    expect(document.querySelector('img')?.getAttribute('src')).toBe('/pet/fox/celebrate.webp');
    expect(screen.getByRole('status')).toHaveTextContent('مبارک است! خریدتان کامل شد.');
    act(() => vi.advanceTimersByTime(499));
    expect(document.querySelector('img')?.getAttribute('src')).toBe('/pet/fox/celebrate.webp');
    act(() => vi.advanceTimersByTime(2));
    expect(document.querySelector('img')?.getAttribute('src')).toBe('/pet/fox/hello.webp');
    expect(screen.queryByRole('status')).toBeNull();
  });
});
