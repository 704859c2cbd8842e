import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { FakeNative } from '../../testing/fakeNative';
import { attempt, fixPlan, formatTable, picture, platformFormat, sessionView, studioStatus } from '../../testing/photoStudio';
import { brand, renderApp, signedInNative } from '../../testing/render';

const b1 = brand('b1', 'کافه');
const local = studioStatus('this_pc', '#aa5500');
const FORMATS = [platformFormat('instagram', 'post', 1080, 1350)];

const readyPlan = fixPlan();
const asking = { ...readyPlan, questions: [{ id: 'q2', text: 'چه چیزی جایش باشد؟', options: ['دیوار ساده', 'قفسه'] }], action: '', diagnosis_fa: '' };

function native() {
  return signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: [] })
    .on('get_platform_formats', formatTable(FORMATS))
    .on('photo_studio_status', local)
    .on('photo_session_read', sessionView([attempt(1, 'aaaaaaaaaaaa0000')]))
    .on('photo_fix_proposal_read', null)
    .on('photo_remake_start', 'job-r')
    .on('photo_attempt_outcome', null)
    .on('photo_fix_proposal_dismiss', null);
}

async function openSession(n: FakeNative) {
  const user = userEvent.setup();
  renderApp(n, '/photo-studio?session=s1');
  await screen.findByText('نتیجه');
  return user;
}

describe('fixing a made picture', () => {
  it('marks, asks, diagnoses, remakes, compares and judges', async () => {
    let plans = 0;
    const n = native().on('photo_fix_plan', () => (++plans === 1 ? asking : readyPlan));
    const user = await openSession(n);
    await user.click(screen.getByRole('button', { name: 'ایراد دارد؟' }));
    const diagnose = screen.getByRole('button', { name: 'تشخیص ایراد' });
    expect(diagnose).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'افزودن کادر وسط عکس' }));
    await user.type(screen.getByRole('textbox', { name: /کادر قرمز/ }), 'مانکن');
    await user.click(diagnose);

    expect(await screen.findByText('چه چیزی جایش باشد؟')).toBeInTheDocument();
    expect(n.callsOf('photo_fix_plan')[0]).toEqual({
      request: { session_id: 's1', attempt: 1, marks: [{ kind: 'rect', x: 0.35, y: 0.35, w: 0.3, h: 0.3, note: 'مانکن' }], answers: [], note: '', consent: false },
    });
    await user.click(screen.getByRole('radio', { name: 'قفسه' }));
    await user.click(screen.getByRole('button', { name: 'ادامه با این پاسخ‌ها' }));
    const planBox = await screen.findByLabelText('برنامهٔ اصلاح');
    expect(n.callsOf('photo_fix_plan')[1]).toMatchObject({ request: { answers: [{ question: 'چه چیزی جایش باشد؟', answer: 'قفسه' }] } });
    expect(within(planBox).getByText('ایراد: محتوای پس‌زمینه')).toBeInTheDocument();
    expect(within(planBox).getByText('راه اصلاح: اصلاح همان بخش پس‌زمینه')).toBeInTheDocument();
    expect(within(planBox).getByText(readyPlan.cost_fa)).toBeInTheDocument();

    await user.click(within(planBox).getByRole('button', { name: 'ساخت دوباره با این اصلاح' }));
    expect(n.callsOf('photo_remake_start')[0]).toMatchObject({
      request: { session_id: 's1', from: 1, kind: 'edit', prompt: 'an empty wall', strength: 0.6, keep_seed: true, diagnosis: { cause: 'backdrop_content' } },
    });
    expect(await screen.findByRole('region', { name: 'در حال ساخت دوباره' })).toBeInTheDocument();
    expect(screen.getByText(/اصلاح بخشی از پس‌زمینه — در حال انجام/)).toBeInTheDocument();
    act(() => n.emitUntyped('photo-studio-progress', { job_id: 'job-r', state: 'done', result: { project_id: 'p', output: picture('bbbbbbbbbbbb0000'), session_id: 's1', attempt: 2 } }));

    const compare = await screen.findByLabelText('مقایسه');
    expect(within(compare).getByAltText('پیش از اصلاح (تلاش 1)').getAttribute('src')).toMatch(/\?v=aaaaaaaaaaaa$/);
    expect(within(compare).getByAltText('پس از اصلاح (تلاش 2)').getAttribute('src')).toMatch(/\?v=bbbbbbbbbbbb$/);
    await user.type(within(compare).getByRole('textbox'), 'خوب شد');
    await user.click(within(compare).getByRole('button', { name: 'بهتر شد' }));
    expect(await within(compare).findByText(/این اصلاح جواب داد/)).toBeInTheDocument();
    expect(n.callsOf('photo_attempt_outcome')).toEqual([{ sessionId: 's1', attempt: 2, outcome: 'kept', feedback: 'خوب شد' }]);
  });

  it('lists the brand\'s lessons when asked', async () => {
    const n = native().on('photo_fix_memory', [
      { id: 's:2', scope_key: 'k', model_family: 'flux', cause: 'placement', action: 'recompose', flaw: 'کج', prompt_before: '', prompt_after: '', outcome: 'kept', origin: 'local', created_at: 5 },
    ]);
    const user = await openSession(n);
    await user.click(screen.getByRole('button', { name: 'ایراد دارد؟' }));
    expect(n.callsOf('photo_fix_memory')).toEqual([]);
    await user.click(screen.getByText('آنچه استودیو از اصلاح‌های قبلی این برند یاد گرفته'));
    const list = await screen.findByRole('list', { name: 'درس‌های اصلاح' });
    expect(list).toHaveTextContent('«کج» — جا و اندازه؛ چیدن دوبارهٔ محصول؛ جواب داد');
  });

  it('says why a plan fails and lets the marks be removed', async () => {
    const n = native().fail('photo_fix_plan', 'photo.fix_failed');
    const user = await openSession(n);
    await user.click(screen.getByRole('button', { name: 'ایراد دارد؟' }));
    await user.click(screen.getByRole('button', { name: 'افزودن کادر وسط عکس' }));
    await user.click(screen.getByRole('button', { name: 'تشخیص ایراد' }));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'برداشتن علامت 1' }));
    expect(screen.getByRole('button', { name: 'تشخیص ایراد' })).toBeDisabled();
  });

  it('offers the assistant\'s proposal and dismisses it', async () => {
    const n = native().on('photo_fix_proposal_read', { session_id: 's1', attempt: 1, marks: [], note: 'نور', diagnosis: { ...readyPlan, action: 'color' }, created_at: 1 });
    const user = await openSession(n);
    const note = await screen.findByRole('note', { name: 'پیشنهاد دستیار' });
    expect(note).toHaveTextContent('پشت محصول مانکن هست.');
    await user.click(within(note).getByRole('button', { name: 'دیدن پیشنهاد' }));
    const planBox = await screen.findByLabelText('برنامهٔ اصلاح');
    expect(within(planBox).getByRole('textbox', { name: 'رنگ پس‌زمینه' })).toHaveValue('#aa5500');
    await user.click(within(planBox).getByRole('button', { name: 'ساخت دوباره با این اصلاح' }));
    expect(n.callsOf('photo_remake_start')[0]).toMatchObject({ request: { kind: 'color', color: '#aa5500', prompt_user: 'نور' } });
  });

  it('dismisses a proposal without using it', async () => {
    const n = native().on('photo_fix_proposal_read', { session_id: 's1', attempt: 1, marks: [], note: '', diagnosis: readyPlan, created_at: 1 });
    const user = await openSession(n);
    await user.click(await screen.findByRole('button', { name: 'کنار گذاشتن پیشنهاد' }));
    await waitFor(() => expect(screen.queryByRole('note', { name: 'پیشنهاد دستیار' })).not.toBeInTheDocument());
    expect(n.callsOf('photo_fix_proposal_dismiss')).toEqual([{ sessionId: 's1' }]);
  });
});
