// Hooks that read app-wide facts from the native side and keep them current through events.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { callCommand } from '../core/bridge';
import { useAlive } from '../core/useAlive';
import { useLoad } from '../core/useLoad';
import { useNativeEvent, useWindowFocus } from '../core/useNativeEvent';
import type { AccountPrefsView, BrandAccessView as AccessView, BrandAccountView as BrandAccount, CollabChange, SetupView } from '../core/commands.gen';
import type { Currency, Notice, Rate } from './format';

export const NOTICES_POLL_MS = 120_000;
export const HASH_SCROLL_DELAY_MS = 150;
export const FLASH_CLASS = 'assistant-flash';
export const FLASH_MS = 1600;

// ---- access -------------------------------------------------------------------------------

export type { BrandAccessView as AccessView } from '../core/commands.gen';

export function useAccess() {
  // `refresh` asks the server afresh; an access that cannot be read is none.
  const command = useRef<'access_view' | 'access_refresh'>('access_view');
  const access = useLoad(() => callCommand(command.current), []);
  const view: AccessView | null = access.failed ? null : (access.value ?? null);
  const again = access.reload;
  const read = useCallback(
    (next: 'access_view' | 'access_refresh') => {
      command.current = next;
      again();
    },
    [again],
  );
  useNativeEvent('access', () => read('access_view'));
  const can = useCallback(
    (permission: string) => {
      const list = view?.access?.permissions;
      return Array.isArray(list) && list.includes(permission);
    },
    [view],
  );
  const refresh = useCallback(() => read('access_refresh'), [read]);
  // Whether the first read has answered or failed: until then `can` answers false for want of it.
  const known = access.value !== undefined || access.failed;
  return { view, can, refresh, known };
}

// ---- currencies and rate -----------------------------------------------------------------

export interface AccountLocales {
  currencies: Currency[];
  currency: Currency | null;
  prefs: AccountPrefsView | null;
  rate: Rate | null;
  ready: boolean;
  reload: () => void;
}

const NO_LOCALES: Omit<AccountLocales, 'reload' | 'currency'> = { currencies: [], prefs: null, rate: null, ready: false };

export function useAccountLocales(): AccountLocales {
  // Ready once read, even when it could not be: then nothing is known.
  const locales = useLoad(
    () =>
      Promise.all([callCommand('account_locales'), callCommand('account_prefs')]).then(
        async ([locales, prefs]) => {
          const rate: Rate | null = await callCommand('account_rate', { currency: prefs?.currency ?? null }).catch(() => null);
          return { currencies: Array.isArray(locales?.currencies) ? locales.currencies : [], prefs: prefs ?? null, rate, ready: true };
        },
        () => ({ currencies: [], prefs: null, rate: null, ready: true }),
      ),
    [],
  );
  const state: Omit<AccountLocales, 'reload' | 'currency'> = locales.value ?? NO_LOCALES;
  const reload = locales.reload;
  useNativeEvent('account-changed', reload);
  const currency = useMemo(
    () => state.currencies.find((c) => c.code === state.prefs?.currency) ?? null,
    [state.currencies, state.prefs],
  );
  return { ...state, currency, reload };
}

// ---- brand account ------------------------------------------------------------------------

export type { BrandAccountView as BrandAccount } from '../core/commands.gen';

export function useAccountBrand(tenantId: string | null | undefined, brandId: string | null | undefined): BrandAccount | null {
  const [account, setAccount] = useState<BrandAccount | null>(null);
  const enabled = !!tenantId && !!brandId;
  // A brand's account stays shown until the next brand's answers; none without a brand.
  const { reload: read } = useLoad(() => callCommand('account_brand', { tenant: tenantId!, business: brandId! }), [tenantId, brandId], {
    enabled,
    done: (a) => setAccount(a ?? null),
    failed: () => setAccount(null),
  });
  useEffect(() => {
    if (!enabled) setAccount(null);
  }, [enabled]);
  useNativeEvent('account-changed', read, enabled);
  useNativeEvent('wallet-changed', read, enabled);
  useNativeEvent('usage-status', read, enabled);
  return enabled ? account : null;
}

// ---- notices ------------------------------------------------------------------------------

export function useNotices() {
  const [unread, setUnread] = useState(0);
  const [banner, setBanner] = useState<Notice[]>([]);
  // A read that fails keeps what was shown.
  const { reload: readUnread } = useLoad(() => callCommand('notices_list', { unreadOnly: true, before: null }), [], {
    done: (r) => typeof r?.unread === 'number' && setUnread(r.unread),
  });
  const { reload: readBanner } = useLoad(() => callCommand('notices_banner'), [], {
    done: (list) => Array.isArray(list) && setBanner(list),
  });
  const reload = useCallback(() => {
    readUnread();
    readBanner();
  }, [readUnread, readBanner]);
  useEffect(() => {
    const timer = setInterval(reload, NOTICES_POLL_MS);
    return () => clearInterval(timer);
  }, [reload]);
  useWindowFocus(reload);
  useNativeEvent('care-changed', reload);
  return { unread, banner, reload };
}

// ---- collaboration ------------------------------------------------------------------------

export type { CollabChange };

export function useCollabChanges(handler: (items: CollabChange[]) => void, kinds?: readonly string[]): void {
  const latestKinds = useRef(kinds);
  latestKinds.current = kinds;
  useNativeEvent('collab-changes', (e) => {
    if (!Array.isArray(e.payload)) return;
    const wanted = latestKinds.current;
    const items = e.payload.filter(
      (item) => !wanted || (item !== null && typeof item === 'object' && wanted.includes(item.kind)),
    );
    if (items.length > 0) handler(items);
  });
}

export function useCollabUnread(): number {
  const unread = useLoad<number>(
    () =>
      callCommand('collab_notifications', { unreadOnly: true }).then((r) => {
        // An answer without a count leaves the count as it was.
        if (typeof r?.unread !== 'number') throw new Error('no unread count');
        return Math.max(0, r.unread);
      }),
    [],
  );
  useNativeEvent('collab-notifications', (e) => {
    if (typeof e.payload === 'number' && Number.isFinite(e.payload)) unread.set(Math.max(0, e.payload));
  });
  return unread.value ?? 0;
}

// ---- setup checklist ----------------------------------------------------------------------

export type { ItemView as SetupItem, SetupView } from '../core/commands.gen';

interface SetupChecklist {
  view: SetupView | null;
  ready: boolean;
  refresh: () => Promise<void>;
}

const noChecklist: SetupChecklist = { view: null, ready: true, refresh: async () => {} };
const SetupChecklistContext = createContext<SetupChecklist>(noChecklist);

export function SetupChecklistProvider({ children }: { children: ReactNode }) {
  const [view, setView] = useState<SetupView | null>(null);
  const [ready, setReady] = useState(false);
  const alive = useAlive();
  const refresh = useCallback(async () => {
    try {
      const v = await callCommand('setup_checklist');
      if (alive.current) setView(v ?? null);
    } catch {
      if (alive.current) setView(null);
    }
    if (alive.current) setReady(true);
  }, [alive]);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  const value = useMemo(() => ({ view, ready, refresh }), [view, ready, refresh]);
  return <SetupChecklistContext.Provider value={value}>{children}</SetupChecklistContext.Provider>;
}

export const useSetupChecklist = () => useContext(SetupChecklistContext);

export function newChecklistItems<I extends { new?: boolean }>(view: { first_run: boolean; items: I[] } | null | undefined): I[] {
  if (!view || view.first_run || !Array.isArray(view.items)) return [];
  return view.items.filter((item) => item.new);
}

// ---- scrolling to the address's fragment --------------------------------------------------

export function flashElement(element: Element): void {
  element.classList.add(FLASH_CLASS);
  setTimeout(() => element.classList.remove(FLASH_CLASS), FLASH_MS);
}

export function useScrollToHash(enabled = true): void {
  const { hash } = useLocation();
  useEffect(() => {
    if (!enabled || hash.length <= 1) return;
    let id: string;
    try {
      id = decodeURIComponent(hash.slice(1));
    } catch {
      id = hash.slice(1);
    }
    const timer = setTimeout(() => {
      const element = document.getElementById(id);
      if (!element) return;
      element.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
      flashElement(element);
    }, HASH_SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [hash, enabled]);
}
