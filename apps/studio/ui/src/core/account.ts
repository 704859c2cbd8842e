import { callCommand } from './bridge';
import type { Account } from './commands.gen';

export type CurrentAccount = Account;

/**
 * The signed-in account as the workspace stores it. Never rejects: a failure or an empty answer
 * gives the unknown account (no username, not an administrator).
 */
export function readCurrentAccount(): Promise<CurrentAccount> {
  return callCommand('current_account').then(
    (a) => ({ username: typeof a?.username === 'string' ? a.username : '', admin: !!a?.admin }),
    () => ({ username: '', admin: false }),
  );
}
