import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { describe, expect, it } from 'vitest';
import type { ResultRecord } from '../../assistant/plan';
import { StepResultView } from './StepResultView';

const show = (result: ResultRecord | null) =>
  render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<StepResultView result={result} />} />
        <Route path="/queue" element={<p>صفحهٔ صف</p>} />
      </Routes>
    </MemoryRouter>,
  );

describe('step result view', () => {
  it.each<[ResultRecord, string[]]>([
    [{ kind: 'templates', items: [{ template_id: 't', title_fa: 'حراج' }] }, ['حراج']],
    [{ kind: 'templates', items: [] }, ['هیچ قالب نصب‌شده‌ای نیست.']],
    [{ kind: 'reviews', items: [{ template_id: 't', title_fa: 'پاییز', status: 'pending' }] }, ['پاییز: pending']],
    [{ kind: 'projects', items: [{ project_id: 'p', title_fa: 'طرح', available: false }] }, ['طرح (غیرفعال)']],
    [{ kind: 'projects', items: [] }, ['هنوز طرحی ساخته نشده است.']],
    [{ kind: 'created', project_id: 'p', title_fa: 'طرح نو' }, ['طرح «طرح نو» ساخته شد.']],
    [{ kind: 'text_set', project_id: 'p', slot: 'title', text: 'سلام' }, ['متن «title»: سلام']],
    [{ kind: 'page_done' }, ['روی صفحه انجام شد.']],
  ])('%j', (result, lines) => {
    show(result);
    for (const line of lines) expect(screen.getByText(line)).toBeInTheDocument();
  });

  it('shows nothing for a kind without a view', () => {
    const { container } = show({ kind: 'ai_models', models: [] });
    expect(container).toBeEmptyDOMElement();
  });

  it('a queued post links to the queue', async () => {
    show({ kind: 'queued', post_id: 'x' });
    expect(screen.getByText(/به صف محلی اضافه شد./)).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole('button', { name: 'مشاهدهٔ صف' }));
    expect(screen.getByText('صفحهٔ صف')).toBeInTheDocument();
  });
});
