import { describe, expect, it } from 'vitest';
import { lessonLine, readFixPlan, remakeFromPlan, remakeStages, whyRemakeWaits, type FixLesson, type FixPlan, type RemakeChoices } from './fix';
import { boxFromCorners, fractionIn, isValidMark, markBoxPercent, markColor, type Mark } from './marks';

const plan = (extra: Partial<FixPlan> = {}): FixPlan => ({
  session_id: 's1',
  attempt: 2,
  questions: [],
  flaw: 'مانکن',
  diagnosis_fa: 'پشت محصول مانکن هست.',
  cause: 'backdrop_content',
  cause_fa: 'محتوای پس‌زمینه',
  playbook_fa: '',
  action: 'edit',
  prompt: 'an empty wall',
  scene_prompt: 'an empty shop',
  keep_seed: true,
  strength: 0.6,
  why_fa: '',
  expected_fa: '',
  cost_fa: '',
  target: { place: 'this_pc', provider: 'comfy', model: 'flux', profile: '', title: 'Flux', edit: 'mask', max_chars: 0 },
  recut_engine: 'cloud',
  recut_needs_consent: true,
  on_product: 0,
  seen: false,
  retrieved: [],
  ...extra,
});
const box: Mark = { kind: 'rect', x: 0.1, y: 0.1, w: 0.2, h: 0.2, note: 'لباس' };
const choices = (extra: Partial<RemakeChoices> = {}): RemakeChoices => ({
  marks: [box],
  note: ' نور ',
  color: '#112233',
  placement: { x: 0.5, lift: 0.04, scale: 0.85, shadow: true },
  consent: false,
  ...extra,
});

describe('marks', () => {
  it.each([
    ['either corner order', [0.6, 0.7, 0.2, 0.1], { x: 0.2, y: 0.1 }],
    ['clamped to the picture', [-0.5, 0.2, 1.5, 0.4], { x: 0, y: 0.2 }],
    ['too thin', [0.2, 0.2, 0.2041, 0.6], null],
    ['not a number', [Number.NaN, 0.2, 0.5, 0.6], null],
    ['infinite', [0.1, 0.2, Number.POSITIVE_INFINITY, 0.6], null],
  ] as const)('a box from two corners: %s', (_, [ax, ay, bx, by], want) => {
    const m = boxFromCorners(ax, ay, bx, by);
    if (want === null) expect(m).toBeNull();
    else expect(m).toMatchObject(want);
  });

  it('reads a pointer as fractions of the element and refuses an empty element', () => {
    expect(fractionIn(150, 50, { left: 100, top: 0, width: 100, height: 200 })).toEqual({ x: 0.5, y: 0.25 });
    expect(fractionIn(500, -10, { left: 100, top: 0, width: 100, height: 200 })).toEqual({ x: 1, y: 0 });
    expect(fractionIn(1, 1, { left: 0, top: 0, width: 0, height: 10 })).toBeNull();
    expect(fractionIn(1, 1, { left: 0, top: 0, width: Number.NaN, height: 10 })).toBeNull();
    expect(fractionIn(Number.NaN, 1, { left: 0, top: 0, width: 10, height: 10 })).toBeNull();
  });

  it.each([
    [box, true],
    [{ ...box, x: 0.9 }, false],
    [{ ...box, w: Number.NaN }, false],
    [{ ...box, note: '😀'.repeat(200) }, true],
    [{ ...box, note: 'x'.repeat(201) }, false],
    [{ kind: 'pin', x: 0.5, y: 0.5, size: 0.3, note: '' }, true],
    [{ kind: 'pin', x: 0.5, y: 0.5, size: 0.31, note: '' }, false],
  ] as [Mark, boolean][])('checks a mark like the studio: %j', (m, ok) => expect(isValidMark(m)).toBe(ok));

  it('draws a pin as its square around it and names the seventh mark red again', () => {
    expect(markBoxPercent({ kind: 'pin', x: 0.1, y: 0.1, size: 0.3, note: '' })).toEqual({ left: 0, top: 0, width: 40, height: 40 });
    expect(markColor(6).name).toBe('red');
    expect(markColor(1).name).toBe('blue');
  });
});

describe('fix plans and remakes', () => {
  it('reads a plan only when it has a session, an attempt and questions', () => {
    expect(readFixPlan(plan())?.action).toBe('edit');
    expect(readFixPlan({ session_id: 's', attempt: '2', questions: [] })).toBeNull();
    expect(readFixPlan(null)).toBeNull();
  });

  it.each([
    ['edit', {}, { kind: 'edit', prompt: 'an empty wall', marks: [box], strength: 0.6, keep_seed: true }],
    ['regenerate', {}, { kind: 'regenerate', prompt: 'an empty wall', marks: [] }],
    ['recut', { consent: true }, { kind: 'recut', engine: 'cloud', consent: true, prompt: '' }],
    ['recompose', {}, { kind: 'recompose', placement: { x: 0.5, lift: 0.04, scale: 0.85, shadow: true } }],
    ['color', {}, { kind: 'color', color: '#112233' }],
  ] as const)('a %s plan becomes its remake, carrying the plan', (action, extra, want) => {
    const p = plan({ action });
    const r = remakeFromPlan(p, choices(extra));
    expect(r).toMatchObject({ session_id: 's1', from: 2, prompt_user: 'نور', diagnosis: p, ...want });
  });

  it.each([
    ['an unknown action', { action: 'paint' }, {}, /اقدام درستی ندارد/],
    ['a colour that does not read', { action: 'color' }, { color: '112233' }, /رنگ/],
    ['an empty prompt', { action: 'regenerate', prompt: ' ' }, {}, /توضیحی/],
    ['a cloud recut without consent', { action: 'recut' }, {}, /رضایت/],
    ['a scale out of range', { action: 'recompose' }, { placement: { x: 0.5, lift: null, scale: Number.NaN, shadow: false } }, /اندازه/],
  ] as const)('waits for %s', (_, p, c, why) => expect(whyRemakeWaits(plan(p), choices(c))).toMatch(why));

  it('runs a ready plan at once, and a recut on this PC needs no consent', () => {
    expect(whyRemakeWaits(plan(), choices())).toBeNull();
    expect(whyRemakeWaits(plan({ action: 'recut', recut_engine: 'this_pc', recut_needs_consent: false }), choices())).toBeNull();
    expect(remakeStages('edit')).toEqual(['edit', 'compose']);
    expect(remakeStages('color')).toEqual(['compose']);
  });
});

describe('fix lessons', () => {
  const lesson: FixLesson = {
    id: 's:2',
    scope_key: 'b1',
    model_family: 'flux',
    cause: 'backdrop_colour',
    action: 'color',
    flaw: ' دیوار ',
    prompt_before: '',
    prompt_after: '',
    outcome: 'kept',
    origin: 'local',
    created_at: 1,
  };
  it.each([
    ['a local lesson', lesson, '«دیوار» — رنگ؛ رنگ ساده پشت محصول؛ جواب داد'],
    ['a synced one without words', { ...lesson, flaw: '', outcome: 'rejected', origin: 'synced' }, 'رنگ؛ رنگ ساده پشت محصول؛ جواب نداد (از رایانهٔ دیگری از برند)'],
    ['unknown words as they are', { ...lesson, flaw: '', cause: 'lighting', action: 'paint', outcome: 'pending' }, 'lighting؛ paint؛ هنوز نظری داده نشده'],
  ])('reads %s', (_, l, line) => expect(lessonLine(l)).toBe(line));
});
