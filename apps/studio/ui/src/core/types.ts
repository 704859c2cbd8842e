import type { ErrorRecord } from './errorTypes';

export interface Account {
  id: string;
  platform: string;
  label: string;
  ready: boolean;
}

export interface Brand {
  id: string;
  tenant_id: string;
  name: string;
  tenant_name: string;
  role: string;
  accounts: Account[];
  accounts_error: ErrorRecord | null;
  [member: string]: unknown;
}

export interface Settings {
  server_url: string;
  language: string;
  llm_endpoint: string;
  allowed_folders: string[];
  [member: string]: unknown;
}

export type SessionState = 'checking' | 'signed_in' | 'signed_out';

export const brandKey = (b: Pick<Brand, 'tenant_id' | 'id'>) => `${b.tenant_id}:${b.id}`;
export const sameBrand = (a: Pick<Brand, 'tenant_id' | 'id'>, b: Pick<Brand, 'tenant_id' | 'id'>) =>
  a.id === b.id && a.tenant_id === b.tenant_id;
