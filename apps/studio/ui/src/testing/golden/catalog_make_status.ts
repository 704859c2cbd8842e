// Written by the native tests (PELMORA_WRITE_GOLDEN=1 rewrites it): a reply of `catalog_make_status`.
import type { ReplyOf } from '../../core/bridge';

export const reply: ReplyOf<'catalog_make_status'> = {
  "calendar": "off",
  "current": null,
  "done": 0,
  "job_id": "job-1",
  "results": [],
  "started_at": 1766102400000,
  "state": "running",
  "step": null,
  "stopping": false,
  "text_calls": 0,
  "total": 4
};
