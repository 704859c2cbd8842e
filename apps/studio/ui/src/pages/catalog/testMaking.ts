// Make results and errors for the tests of catalogue making.
import type { IpcError } from '../../core/commands.gen';
import type { MakeResult } from './making';

/** The error of picture work while the local text model holds the card. */
export const held: IpcError = { code: 'imageai.gpu_held_by_text_model', params: { free_mb: 900, need_mb: 6000 } };

export const result = (product_id: string, kind: string, extra: Partial<MakeResult> = {}): MakeResult => ({
  product_id,
  kind,
  state: 'queued',
  post_id: null,
  picture: null,
  scheduled_at: null,
  error: null,
  notes: [],
  session_id: null,
  ...extra,
});
