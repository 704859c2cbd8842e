// The app-wide state: the session, the person's brands, the working brand and the settings.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { callCommand, onSessionRefused } from './bridge';
import type { LoginRequestIn, SignInResult } from './commands.gen';
import { serverAddress } from './config';
import { errorText, normalizeError, signedOutErrorText } from './errors';
import { logError } from './log';
import { sameBrand, type Brand, type SessionState, type Settings } from './types';
import type { CloudState } from '../frame/cloudState';

export const TOLVEK_POLL_MS = 2000;

/** The sign-in page's note while the cloud refuses the session this PC holds. */
export const REFUSED_NOTICE = errorText({ code: 'auth.expired', params: {} });

export interface AppState {
  session: SessionState;
  isLoggedIn: boolean;
  /**
   * The cloud refused the session this PC holds (it answered "signed out", or a command said the
   * session has ended): the pages keep working on this PC, and the sign-in page opens to sign in anew.
   */
  sessionRefused: boolean;
  /**
   * What the cloud last answered about the session (the page frame asks it now and then): "signed
   * out" is a refusal, "online" ends one; and a session opened from what this PC keeps, while the
   * cloud could not be reached at start, is restored again once the cloud answers.
   */
  noteCloudState: (state: CloudState) => void;
  sessionNotice: string;
  login: (username: string, password: string, otp?: string) => Promise<void>;
  loginWithTolvek: () => Promise<void>;
  cancelTolvek: () => void;
  logout: () => Promise<void>;
  brands: Brand[];
  selectedBrand: Brand | null;
  selectBrand: (brand: Brand) => Promise<void>;
  reloadBrands: () => Promise<void>;
  refreshBrand: (brand: Brand) => void;
  settings: Settings | null;
  loadSettings: () => Promise<void>;
  saveSettings: (settings: Settings) => Promise<void>;
}

const AppContext = createContext<AppState | null>(null);

interface Attempt {
  stop: boolean;
}

const brandsOf = (r: SignInResult | null | undefined): Brand[] => (Array.isArray(r?.brands) ? r.brands : []);
const isEmpty = (v: unknown) => v === null || v === undefined;

// The restore's failures by which the cloud gave no usable answer: no connection, a failure on its
// side, an answer that did not read. The session this PC keeps may still be good then.
const CLOUD_AWAY: ReadonlySet<string> = new Set(['server.unreachable', 'server.failed', 'server.rate_limited', 'server.invalid_response']);
const cloudAway = (e: unknown) => CLOUD_AWAY.has(normalizeError(e).code);
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function AppProvider({ children }: { children: ReactNode }) {
  const [session, setSession] = useState<SessionState>('checking');
  const [sessionNotice, setSessionNotice] = useState('');
  const [sessionRefused, setSessionRefused] = useState(false);
  const sessionRefusedRef = useRef(false);
  const sessionRef = useRef<SessionState>('checking');
  // The session was opened from what this PC keeps because the cloud could not be reached at start;
  // it is restored once the cloud answers (one restore at a time).
  const restorePending = useRef(false);
  const restoring = useRef(false);
  const [brands, setBrands] = useState<Brand[]>([]);
  const [selectedBrand, setSelectedBrand] = useState<Brand | null>(null);
  const [settings, setSettings] = useState<Settings | null>(null);

  // The server address follows the settings at once, for calls made before the next render.
  const settingsRef = useRef<Settings | null>(null);
  const server = () => serverAddress(settingsRef.current);
  const attemptRef = useRef<Attempt | null>(null);
  // Raised by every sign-out: an answer that belongs to the session before it is dropped, so a
  // selection or brand list that arrives late never lands in a signed-out state or a new session.
  const sessionEpoch = useRef(0);

  const keepSettings = (s: Settings | null) => {
    settingsRef.current = s;
    setSettings(s);
  };
  const keepSession = (next: SessionState) => {
    sessionRef.current = next;
    setSession(next);
  };

  useEffect(() => {
    let cancelled = false;
    (async () => {
      let s: Settings;
      try {
        s = await callCommand('get_settings');
      } catch (e) {
        if (cancelled) return;
        logError(e);
        setSessionNotice(errorText(e));
        keepSession('signed_out');
        return;
      }
      if (cancelled) return;
      keepSettings(s);
      const serverUrl = serverAddress(s);
      let restored: SignInResult | null;
      try {
        restored = await callCommand('restore_session', { serverUrl });
      } catch (e) {
        if (cancelled) return;
        // Without the cloud, the session and the brands this PC keeps open the studio; it is
        // restored once the cloud answers. A refusal, or nothing kept, leaves the person signed out.
        const kept = cloudAway(e) ? await callCommand('stored_session', { serverUrl }).catch(() => null) : null;
        if (cancelled) return;
        if (isEmpty(kept)) {
          setSessionNotice(`نشست قبلی بازیابی نشد: ${signedOutErrorText(e, serverUrl)}`);
          keepSession('signed_out');
          return;
        }
        restorePending.current = true;
        restored = kept;
      }
      if (cancelled) return;
      if (isEmpty(restored)) {
        keepSession('signed_out');
        return;
      }
      const list = brandsOf(restored);
      setBrands(list);
      try {
        const last = await callCommand('last_brand');
        if (cancelled) return;
        const match = last ? list.find((b) => b.id === last.brand_id && b.tenant_id === last.tenant_id) : undefined;
        if (match) setSelectedBrand(match);
      } catch {
        if (cancelled) return;
      }
      keepSession('signed_in');
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  // A sign-in starts a session of its own: over a session the cloud refused (perhaps as another
  // person) the working brand is chosen anew, and late answers of the old session are dropped.
  const signedIn = (list: Brand[]) => {
    if (sessionRefusedRef.current) {
      sessionEpoch.current++;
      setSelectedBrand(null);
    }
    restorePending.current = false;
    setBrands(list);
    setSessionNotice('');
    sessionRefusedRef.current = false;
    setSessionRefused(false);
    keepSession('signed_in');
  };

  const login = useCallback(async (username: string, password: string, otp?: string) => {
    const request: LoginRequestIn = { username, password };
    if (otp !== undefined && otp !== '') request.otp = otp;
    const result = await callCommand('login', { serverUrl: server(), request });
    signedIn(brandsOf(result));
  }, []);

  const loginWithTolvek = useCallback(async () => {
    if (attemptRef.current) attemptRef.current.stop = true;
    const attempt: Attempt = { stop: false };
    attemptRef.current = attempt;
    try {
      await callCommand('login_tolvek_begin', { serverUrl: server() });
      for (;;) {
        await sleep(TOLVEK_POLL_MS);
        if (attempt.stop) throw { code: 'auth.tolvek_cancelled', params: {} };
        const answer = await callCommand('login_tolvek_poll');
        if (answer?.state === 'done') {
          signedIn(brandsOf(answer.result));
          return;
        }
      }
    } finally {
      if (attemptRef.current === attempt) attemptRef.current = null;
    }
  }, []);

  const cancelTolvek = useCallback(() => {
    if (attemptRef.current) attemptRef.current.stop = true;
    callCommand('login_tolvek_cancel').catch(() => {});
  }, []);

  const logout = useCallback(async () => {
    sessionEpoch.current++;
    try {
      await callCommand('logout', { serverUrl: server() });
    } catch (e) {
      logError(e);
      setSessionNotice(errorText(e));
    }
    keepSession('signed_out');
    restorePending.current = false;
    sessionRefusedRef.current = false;
    setSessionRefused(false);
    setBrands([]);
    setSelectedBrand(null);
  }, []);

  const noteRefused = useCallback((refused: boolean) => {
    sessionRefusedRef.current = refused;
    setSessionRefused(refused);
    setSessionNotice((notice) => (refused ? REFUSED_NOTICE : notice === REFUSED_NOTICE ? '' : notice));
  }, []);

  // Whichever page hears that the session has ended, the sign-in page opens for it.
  useEffect(
    () =>
      onSessionRefused(() => {
        if (sessionRef.current === 'signed_in' && !sessionRefusedRef.current) noteRefused(true);
      }),
    [noteRefused],
  );

  // The restore the start could not finish: the cloud's own brand list replaces the kept one. A
  // cloud still away leaves the session as it is until it answers again.
  const restoreKeptSession = async () => {
    if (!restorePending.current || restoring.current) return;
    restoring.current = true;
    const epoch = sessionEpoch.current;
    try {
      const restored = await callCommand('restore_session', { serverUrl: server() });
      if (epoch !== sessionEpoch.current || !restorePending.current) return;
      restorePending.current = false;
      if (isEmpty(restored)) {
        noteRefused(true);
        return;
      }
      const list = brandsOf(restored);
      setBrands(list);
      setSelectedBrand((sel) => (sel ? (list.find((b) => sameBrand(b, sel)) ?? null) : sel));
    } catch {
      // Tried again at the cloud's next answer.
    } finally {
      restoring.current = false;
    }
  };

  const noteCloudState = useCallback((state: CloudState) => {
    if (state === 'signed_out') noteRefused(true);
    if (state !== 'online') return;
    noteRefused(false);
    void restoreKeptSession();
  }, []);

  const selectBrand = useCallback(async (brand: Brand) => {
    const epoch = sessionEpoch.current;
    await callCommand('select_brand', { tenantId: brand.tenant_id, brandId: brand.id, brandName: brand.name });
    if (epoch === sessionEpoch.current) setSelectedBrand(brand);
  }, []);

  const reloadBrands = useCallback(async () => {
    const epoch = sessionEpoch.current;
    const restored = await callCommand('restore_session', { serverUrl: server() });
    if (epoch === sessionEpoch.current && !isEmpty(restored)) setBrands(brandsOf(restored));
  }, []);

  const refreshBrand = useCallback((brand: Brand) => {
    setBrands((list) => (list.some((b) => sameBrand(b, brand)) ? list.map((b) => (sameBrand(b, brand) ? brand : b)) : list));
    setSelectedBrand((sel) => (sel && sameBrand(sel, brand) ? brand : sel));
  }, []);

  const loadSettings = useCallback(async () => {
    keepSettings(await callCommand('get_settings'));
  }, []);

  const saveSettings = useCallback(
    async (next: Settings) => {
      await callCommand('save_settings', { settings: next });
      await loadSettings();
    },
    [loadSettings],
  );

  const value = useMemo<AppState>(
    () => ({
      session,
      isLoggedIn: session === 'signed_in',
      sessionRefused: session === 'signed_in' && sessionRefused,
      noteCloudState,
      sessionNotice,
      login,
      loginWithTolvek,
      cancelTolvek,
      logout,
      brands,
      selectedBrand,
      selectBrand,
      reloadBrands,
      refreshBrand,
      settings,
      loadSettings,
      saveSettings,
    }),
    [session, sessionRefused, noteCloudState, sessionNotice, brands, selectedBrand, settings, login, loginWithTolvek, cancelTolvek, logout, selectBrand, reloadBrands, refreshBrand, loadSettings, saveSettings],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useApp(): AppState {
  const state = useContext(AppContext);
  if (!state) throw new Error('useApp must be used inside AppProvider');
  return state;
}

/** The app state, or null outside AppProvider (a widget that only reads from it when it is there). */
export function useAppIfAny(): AppState | null {
  return useContext(AppContext);
}
