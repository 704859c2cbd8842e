import type { Brand } from './commands.gen';

// The person's brands, their accounts and the studio's settings, as the native side writes them.
export type { Account2 as Account, Brand, Settings } from './commands.gen';

export type SessionState = 'checking' | 'signed_in' | 'signed_out';

export const brandKey = (b: Pick<Brand, 'tenant_id' | 'id'>) => `${b.tenant_id}:${b.id}`;
export const sameBrand = (a: Pick<Brand, 'tenant_id' | 'id'>, b: Pick<Brand, 'tenant_id' | 'id'>) =>
  a.id === b.id && a.tenant_id === b.tenant_id;
