import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { TemplateStoreRow } from '../../core/commands.gen';
import { attempt, formatTable, platformFormat, sessionView, studioStatus } from '../../testing/photoStudio';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import { projectView } from '../../testing/templates';
import { templatesForMade, type PlaceTemplate } from './PlaceInTemplate';

const b1 = brand('b1', 'کافه');
const t = (id: string, extra: Partial<PlaceTemplate> = {}): PlaceTemplate => ({
  template_id: id,
  title_fa: `قالب ${id}`,
  formats: ['post_4x5'],
  state: 'installed',
  suggested: false,
  photo_place: true,
  ...extra,
});

const storeRow = (t: PlaceTemplate): TemplateStoreRow => ({
  name: '',
  revision: 1,
  source_bytes: 0,
  installed_revision: 1,
  reference: null,
  downloading: false,
  local: false,
  library: false,
  tags: [],
  rank: 0,
  ...t,
});

function native(items: PlaceTemplate[]) {
  return signedInNative([b1], b1)
    .on('get_platform_formats', formatTable([platformFormat('instagram', 'post', 1080, 1350)]))
    .on('photo_studio_status', studioStatus('this_pc'))
    .on('photo_session_read', sessionView([attempt(3, 'abcdefabcdefabcd')]))
    .on('desktop_templates', { items: items.map(storeRow), online: true })
    .on('template_project_use_made', projectView('pr/9'));
}

const openResult = async (items: PlaceTemplate[]) => {
  const n = native(items);
  renderApp(n, '/photo-studio?session=s1');
  await userEvent.setup().click(await screen.findByRole('button', { name: 'در قالب بگذار' }));
  return n;
};

describe('placing a made picture into a template', () => {
  it('offers installed templates with a photo place of the picture\u2019s size', () => {
    const items = [t('a'), t('b', { state: 'available' }), t('c', { photo_place: false }), t('d', { formats: ['story_9x16'] }), t('e', { state: 'update', formats: ['post_1x1'] })];
    expect(templatesForMade(items, 'post').map((x) => x.template_id)).toEqual(['a', 'e']);
    expect(templatesForMade(items, 'story').map((x) => x.template_id)).toEqual(['d']);
  });

  it('lists the first six, puts the picture of the session into the chosen one and opens its project', async () => {
    const user = userEvent.setup();
    const items = [t('1', { suggested: true }), ...['2', '3', '4', '5', '6', '7'].map((id) => t(id)), t('x', { photo_place: false })];
    const n = await openResult(items);
    const section = await screen.findByRole('region', { name: 'در کدام قالب بگذاریم؟' });
    const rows = within(section).getAllByRole('listitem');
    expect(rows.map((r) => r.firstChild?.textContent)).toEqual(['قالب 1 — پیشنهادی برای این برند', 'قالب 2', 'قالب 3', 'قالب 4', 'قالب 5', 'قالب 6']);
    await user.click(within(section).getByRole('button', { name: 'گذاشتن در قالب قالب 2' }));
    expect(n.callsOf('template_project_use_made')).toEqual([{ templateId: '2', sessionId: 's1', attempt: 3 }]);
    await waitFor(() => expect(pathNow()).toBe('/templates/projects/pr%2F9'));
  });

  it('a failed placing shows why and can be tried again', async () => {
    const user = userEvent.setup();
    const n = native([t('1')]).hold('template_project_use_made');
    renderApp(n, '/photo-studio?session=s1');
    await user.click(await screen.findByRole('button', { name: 'در قالب بگذار' }));
    const choose = await screen.findByRole('button', { name: 'گذاشتن در قالب قالب 1' });
    await user.click(choose);
    expect(choose).toHaveTextContent('در حال ساخت...');
    expect(choose).toBeDisabled();
    n.rejectNext('template_project_use_made', { code: 'template.unavailable', params: {} });
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(choose).toBeEnabled();
    expect(pathNow()).toBe('/photo-studio?session=s1');
  });

  it('names the lack of a fitting template and links the templates page', async () => {
    await openResult([t('x', { photo_place: false })]);
    expect(await screen.findByText(/^قالب نصب‌شده‌ای که برای این اندازه جای عکس داشته باشد نیست./)).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'دیدن قالب‌ها' })).toHaveAttribute('href', '/templates');
  });
});
