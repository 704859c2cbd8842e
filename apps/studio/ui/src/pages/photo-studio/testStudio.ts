// What the photo studio's tests share: format rows, a ready status of this PC, made pictures, the
// progress event and the page opened with its first photo chosen.
import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { FakeNative } from '../../testing/fakeNative';
import { renderApp } from '../../testing/render';
import type { PostFormat } from '../../widgets/post/formats';

export const row = (network: string, format: string, width: number, height: number, media: [number, number] = [1, 1]): PostFormat => ({
  network,
  format,
  label_fa: `${network} ${format}`,
  width,
  height,
  media,
  text: {},
  safe_top: null,
  safe_bottom: null,
});

export const local = { capabilities: { place: 'this_pc', cutout: true, generate: true, free_vram_mb: 8192 }, brand_color: null };
export const picture = (sha: string) => ({ path: '/ws/p/out.jpg', width: 1080, height: 1350, sha256: sha });

export const progress = (n: FakeNative, payload: Record<string, unknown>) => act(() => n.emit('photo-studio-progress', payload));

/** Opens the page and chooses the folder's first photo "p1.jpg". */
export async function openWithPhoto(n: FakeNative) {
  const user = userEvent.setup();
  renderApp(n, '/photo-studio');
  await screen.findByText(/حذف پس‌زمینه: آماده/);
  await user.click(await screen.findByRole('button', { name: /p1\.jpg/ }));
  return user;
}
