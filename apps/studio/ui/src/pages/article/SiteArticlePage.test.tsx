import { StrictMode } from 'react';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { PageAssistantProvider, useCurrentPageContext } from '../../assistant/pageContext';
import { AppProvider } from '../../core/AppProvider';
import type { FakeNative } from '../../testing/fakeNative';
import { brand, pathNow, renderApp, signedInNative } from '../../testing/render';
import { preparedImage } from '../../testing/widgets';
import { articleCaption, SiteArticlePage } from './SiteArticlePage';

const b1 = brand('b1', 'کافه');

function native(extra: (n: FakeNative) => FakeNative = (n) => n) {
  const n = signedInNative([b1], b1)
    .on('get_settings', { server_url: 'https://cloud.test', language: 'fa', llm_endpoint: '', allowed_folders: ['/home/mina/photos'] })
    .on('list_folder_images', { files: [{ rel_path: 'cover.jpg', size: 1000 }], truncated: false })
    .on('write_site_article', { title: 'قهوهٔ تازه', summary: 'خلاصهٔ ارزان', body: 'متن مطلب', issues: [{ code: 'caption.blocked_term', params: { term: 'ارزان' } }] })
    .on('prepare_image_for_canvas', preparedImage('p9', '/ws/projects/p9/outputs/cover.jpg', 1200, 630))
    .on('add_to_queue', { id: 'q1', status: 'queued' })
    .on('get_queue', { items: [], brand: b1 });
  return extra(n);
}

describe('site article page', () => {
  it('joins summary and body with an empty line', () => expect(articleCaption(' a ', 'b\n')).toBe('a\n\nb'));

  it('writes from the facts, warns of a banned term and queues the article with its cover', async () => {
    const user = userEvent.setup();
    const n = native();
    renderApp(n, '/article');
    const write = await screen.findByRole('button', { name: 'نوشتن مطلب با دستیار' });
    expect(write).toBeDisabled();
    await user.type(screen.getByLabelText('موضوع و اطلاعات (برای نوشتن مطلب)'), 'قهوهٔ دمی تازه');
    await user.click(write);
    await screen.findByText('مطلب نوشته شد، ولی عبارت ممنوع برند در آن هست؛ پیش از افزودن ویرایشش کنید.');
    expect(n.callsOf('write_site_article')[0]).toEqual({ request: { brand_id: 'b1', brief: 'قهوهٔ دمی تازه' } });
    expect(screen.getByLabelText('عنوان')).toHaveValue('قهوهٔ تازه');
    const queue = screen.getByRole('button', { name: 'افزودن مطلب به صف' });
    expect(queue).toBeDisabled();
    expect(screen.getByText('عنوان، خلاصه، متن و عکس لازم‌اند.')).toBeInTheDocument();
    await user.click(await screen.findByRole('button', { name: /cover\.jpg/ }));
    await user.click(queue);
    await waitFor(() => expect(pathNow()).toBe('/queue'));
    expect(n.callsOf('prepare_image_for_canvas')[0]).toEqual({
      request: { folder: '/home/mina/photos', rel_path: 'cover.jpg', width: 1200, height: 630, focus: null, project_id: null },
    });
    expect(n.callsOf('add_to_queue')[0]).toEqual({
      request: {
        tenant_id: 't1',
        brand_id: 'b1',
        network: 'website',
        format: 'article',
        project_id: 'p9',
        account_ids: [],
        image_path: '/ws/projects/p9/outputs/cover.jpg',
        image_sha256: 'aa',
        width: 1200,
        height: 630,
        caption: 'خلاصهٔ ارزان\n\nمتن مطلب',
        title: 'قهوهٔ تازه',
        scheduled_at: null,
      },
    });
  });

  it('counts a title\'s emoji once each: all seventy fit', async () => {
    const user = userEvent.setup();
    renderApp(native(), '/article');
    const title = await screen.findByLabelText('عنوان');
    await user.type(title, '😀'.repeat(72));
    expect(title).toHaveValue('😀'.repeat(70));
  });

  it('a failing cover keeps the page and its texts', async () => {
    const user = userEvent.setup();
    const n = native((x) => x.fail('prepare_image_for_canvas', 'media.too_large'));
    renderApp(n, '/article');
    const title = await screen.findByLabelText('عنوان');
    await user.type(title, 'ت'.repeat(75));
    expect(title).toHaveValue('ت'.repeat(70));
    await user.type(screen.getByLabelText('خلاصه (بند اول؛ برای نتیجهٔ جست‌وجو)'), 'a');
    await user.type(screen.getByLabelText('متن'), 'b');
    await user.click(await screen.findByRole('button', { name: /cover\.jpg/ }));
    await user.click(screen.getByRole('button', { name: 'افزودن مطلب به صف' }));
    await screen.findByRole('alert');
    expect(pathNow()).toBe('/article');
    expect(screen.getByLabelText('متن')).toHaveValue('b');
    expect(n.callsOf('add_to_queue')).toHaveLength(0);
  });
});

describe('site article for the assistant', () => {
  let read: ReturnType<typeof useCurrentPageContext> = () => null;
  function Probe() {
    read = useCurrentPageContext();
    return null;
  }

  it('fills within the limits and presses only what is ready', async () => {
    const n = native().hold('write_site_article');
    n.install();
    render(
      <StrictMode>
        <MemoryRouter initialEntries={['/article']}>
          <AppProvider>
            <PageAssistantProvider>
              <SiteArticlePage />
              <Probe />
            </PageAssistantProvider>
          </AppProvider>
        </MemoryRouter>
      </StrictMode>,
    );
    await waitFor(() => expect(read()?.page).toBe('site_article'));
    expect(read()!.fields!.map((f) => [f.id, f.max_chars, f.elementId])).toEqual([
      ['brief', 2000, 'article-brief'],
      ['title', 70, 'article-title'],
      ['summary', 160, 'article-summary'],
      ['body', 6000, 'article-body'],
    ]);
    expect(read()!.fill!('title', 'ت'.repeat(71))).toBe(false);
    expect(read()!.fill!('slug', 'x')).toBe(false);
    expect(await read()!.press!('write')).toBe(false);
    expect(await read()!.press!('queue')).toBe(false);
    expect(read()!.fill!('brief', 'قهوه')).toBe(true);
    await waitFor(() => expect(screen.getByLabelText('موضوع و اطلاعات (برای نوشتن مطلب)')).toHaveValue('قهوه'));
    expect(await read()!.press!('write')).toBe(true);
    await waitFor(() => expect(n.pendingCalls('write_site_article')).toHaveLength(1));
    expect(read()!.fill!('title', 'x')).toBe(false);
  });
});
