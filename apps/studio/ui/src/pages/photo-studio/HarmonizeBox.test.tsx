import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../../testing/fakeNative';
import { imageRoute } from '../../testing/photoStudio';
import { harmonizeBlock, HarmonizeBox } from './HarmonizeBox';

const route = imageRoute;
const NOT_READY = 'هیچ مدل ویرایش تصویر آماده نیست؛ در «موتور هر مرحله» بالای صفحه یکی را انتخاب یا وصل کنید.';

describe('HarmonizeBox', () => {
  it.each([
    [null, false, NOT_READY],
    [{ engine: 'comfy', ready: false }, true, NOT_READY],
    [{ engine: 'cloud', ready: true }, false, 'برای فرستادن تصویر به سرویس ابری باید اجازه بدهید.'],
    [{ engine: 'cloud', ready: true }, true, ''],
    [{ engine: 'comfy', ready: true }, false, ''],
  ])('why not harmonise %#', (leg, consent, why) => expect(harmonizeBlock(leg, consent)).toBe(why));

  it('sends the picture to the cloud only with consent, with the trimmed wish, from the attempt on screen', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('image_route_read', route('cloud', true)).install();
    const remake = vi.fn();
    render(<HarmonizeBox made={{ session_id: 's1', attempt: 2 }} working={false} onRemake={remake} />);
    await user.click(screen.getByText('یکپارچه‌سازی محصول و پس‌زمینه (اختیاری)'));
    expect(await screen.findByText(/این کار با سرویس ابری انجام می‌شود و هزینه دارد/)).toHaveTextContent('ویرایش‌های بعدی از نسخهٔ پیش از یکپارچه‌سازی شروع می‌شوند.');
    const start = screen.getByRole('button', { name: 'یکپارچه‌سازی' });
    expect(start).toBeDisabled();
    expect(screen.getByText('برای فرستادن تصویر به سرویس ابری باید اجازه بدهید.')).toBeInTheDocument();
    await user.click(screen.getByLabelText(/^اجازه می‌دهم این تصویر برای یکپارچه‌سازی/));
    await user.type(screen.getByLabelText('توضیح دلخواه برای نور و فضا (اختیاری)'), ' نور عصر ');
    await user.click(start);
    expect(remake).toHaveBeenCalledWith({
      session_id: 's1',
      from: 2,
      kind: 'harmonize',
      prompt: '',
      prompt_user: 'نور عصر',
      keep_seed: false,
      marks: [],
      strength: 0.6,
      placement: null,
      color: null,
      engine: null,
      consent: true,
      diagnosis: {},
    });
    expect(n.callsOf('image_route_read')).toHaveLength(1);
  });

  it('on this PC asks no consent; a running job, an unready model or an unread route keep it shut', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('image_route_read', route('comfy', true)).install();
    const remake = vi.fn();
    const { rerender } = render(<HarmonizeBox made={{ session_id: 's1', attempt: 1 }} working={true} onRemake={remake} />);
    expect(await screen.findByText(/این کار روی همین رایانه انجام می‌شود و تصویر بیرون نمی‌رود/)).toBeInTheDocument();
    expect(screen.queryByLabelText(/^اجازه می‌دهم/)).toBeNull();
    expect(screen.getByRole('button', { name: 'یکپارچه‌سازی' })).toBeDisabled();
    rerender(<HarmonizeBox made={{ session_id: 's1', attempt: 1 }} working={false} onRemake={remake} />);
    await user.click(screen.getByRole('button', { name: 'یکپارچه‌سازی' }));
    expect(remake).toHaveBeenLastCalledWith(expect.objectContaining({ consent: false, prompt_user: '', from: 1 }));

    // A new attempt reads the route again; this time nothing can edit.
    n.on('image_route_read', route('comfy', false));
    rerender(<HarmonizeBox made={{ session_id: 's1', attempt: 2 }} working={false} onRemake={remake} />);
    expect(await screen.findByText(NOT_READY)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'یکپارچه‌سازی' })).toBeDisabled();
    n.fail('image_route_read', 'workspace.io');
    rerender(<HarmonizeBox made={{ session_id: 's1', attempt: 3 }} working={false} onRemake={remake} />);
    await waitFor(() => expect(n.callsOf('image_route_read')).toHaveLength(3));
    await act(async () => {});
    expect(screen.getByText(NOT_READY)).toBeInTheDocument();
    expect(screen.queryByText(/این کار روی همین رایانه/)).toBeNull();
  });

  it('shows nothing without a session', () => {
    new FakeNative().install();
    const { container } = render(<HarmonizeBox made={{ session_id: '', attempt: 1 }} working={false} onRemake={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});
