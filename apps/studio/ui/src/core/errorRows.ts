// The Persian sentence of every error code the native side can answer with, one row per code, in
// the native table's order. The rows live in one file beside the native table
// (components/ipc/error_messages.json), which `ondrix` compiles in too; the parity test keeps it in
// step with the native table (components/ipc/error_codes.json).

import catalogue from '../../../../../components/ipc/error_messages.json';
import type { ErrorRow } from './errorTypes';

export const errorRows: ReadonlyArray<readonly [string, ErrorRow]> = Object.entries(
  catalogue as Record<string, ErrorRow>,
);
