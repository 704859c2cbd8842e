// Written by the native tests (PELMORA_WRITE_GOLDEN=1 rewrites it): a reply of `tools_status`.
import type { ReplyOf } from '../../core/bridge';

export const reply: ReplyOf<'tools_status'> = [
  {
    "id": "lumara",
    "installable": false,
    "licence": "MIT OR Apache-2.0",
    "name": "Lumara CLI",
    "purpose_fa": "موتور باز کردن، ویرایش و ساخت تصویر از قالب‌های PSD",
    "state": "missing",
    "version": "0.8.2"
  }
];
