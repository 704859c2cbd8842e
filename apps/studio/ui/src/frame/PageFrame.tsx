// The frame around every signed-in page: top bar, side navigation, content, and the background
// duties every page needs (cloud reachability, sync on focus, deep links, title and focus).
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { AssistantDock, type DockTab } from '../assistant/AssistantDock';
import { PageAssistantProvider } from '../assistant/pageContext';

import { useApp } from '../core/AppProvider';
import { readCurrentAccount, type CurrentAccount } from '../core/account';
import { callCommand } from '../core/bridge';
import { PRODUCT_NAME, serverAddress } from '../core/config';
import { errorText } from '../core/errors';
import { readLocal, writeLocal } from '../core/storage';
import { useAlive } from '../core/useAlive';
import { useLoad } from '../core/useLoad';
import { useNativeEvent, useWindowFocus } from '../core/useNativeEvent';
import { formatLocalAmount, formatUsd, toPersianDigits } from '../widgets/format';
import { HeaderMenu, headerButtonClass } from '../widgets/HeaderMenu';
import { useAccess, useAccountBrand, useAccountLocales } from '../widgets/hooks';
import { RetryContext } from '../widgets/retry';
import { MessageSlot, NotificationsMenu, useFrameNotices } from './FrameNotices';
import { HOME_ITEM, isActive, isFollowableLink, visibleGroups, type NavItem } from './nav';
import { CloudAnswersContext, CloudStateContext, type CloudState } from './cloudState';
import styles from './PageFrame.module.css';
import { focusHeading, useTitleAndFocus } from './titleFocus';
import { SceneHost } from '../scene/SceneHost';

export const SERVER_STATUS_MS = 60_000;

type ServerState = CloudState;

const CONNECTION_TEXT: Partial<Record<ServerState, string>> = {
  offline: 'پلمورا در دسترس نیست؛ کار روی همین رایانه ادامه دارد',
  signed_out: 'نشست پلمورا تمام شده؛ دوباره وارد شوید',
};


/** The cloud's state, asked now and then, and how many answers came; `heard` gets every answer, a
 * repeated one too. */
function useServerState(serverUrl: string, heard: (state: ServerState) => void): [ServerState, number] {
  const [state, setState] = useState<ServerState>('checking');
  const [answers, setAnswers] = useState(0);
  const check = useRef<() => void>(() => {});
  const heardRef = useRef(heard);
  heardRef.current = heard;
  useEffect(() => {
    if (!serverUrl) {
      check.current = () => {};
      return;
    }
    let alive = true;
    const run = () => {
      const answered = (s: ServerState) => {
        if (!alive) return;
        setState(s);
        setAnswers((n) => n + 1);
        heardRef.current(s);
      };
      callCommand('server_status', { serverUrl }).then(
        (r) => {
          const s = r.state;
          answered(s === 'online' || s === 'offline' || s === 'signed_out' ? s : 'offline');
        },
        () => answered('offline'),
      );
    };
    check.current = run;
    run();
    const timer = setInterval(run, SERVER_STATUS_MS);
    return () => {
      alive = false;
      check.current = () => {};
      clearInterval(timer);
    };
  }, [serverUrl]);
  useWindowFocus(() => check.current());
  return [state, answers];
}

function useDeepLinks(pathname: string) {
  const navigate = useNavigate();
  const navRef = useRef(navigate);
  navRef.current = navigate;
  // A taken link is gone from the native side, so it is followed whenever the frame is still
  // mounted, even if the path changed meanwhile.
  const mounted = useAlive();
  useEffect(() => {
    callCommand('take_deep_link').then(
      (link) => {
        if (mounted.current && isFollowableLink(link)) navRef.current(link);
      },
      () => {},
    );
  }, [pathname]);
  useNativeEvent('deep-link', (e) => {
    if (isFollowableLink(e.payload)) navRef.current(e.payload);
    callCommand('take_deep_link').catch(() => {});
  });
}

function useAccountFlags(brandId: string | undefined) {
  const [account, setAccount] = useState<CurrentAccount>({ username: '', admin: false });
  useEffect(() => {
    let alive = true;
    void readCurrentAccount().then((a) => alive && setAccount(a));
    return () => {
      alive = false;
    };
  }, [brandId]);
  return account;
}

export const dockOpenKey = (username: string) => `studio.assistant-open.${username}`;

/** The dock's open state, kept per person once the username is known. */
function useDockState(username: string) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<DockTab>('command');
  useEffect(() => {
    if (username) setOpen(readLocal(dockOpenKey(username)) === '1');
  }, [username]);
  const change = useCallback(
    (next: boolean) => {
      setOpen(next);
      if (username) writeLocal(dockOpenKey(username), next ? '1' : '0');
    },
    [username],
  );
  const openSecretary = useCallback(() => {
    setTab('secretary');
    change(true);
  }, [change]);
  return { open, setOpen: change, tab, setTab, openSecretary };
}

/** The first daily briefing this frame sees turns the dock to the secretary, once. */
function useBriefingTab(briefing: boolean, showSecretaryTab: () => void) {
  const switched = useRef(false);
  useEffect(() => {
    if (!briefing || switched.current) return;
    switched.current = true;
    showSecretaryTab();
  }, [briefing, showSecretaryTab]);
}

function useVersion() {
  return useLoad(() => callCommand('app_version'), []).value ?? '';
}

function NavLink({ item, pathname }: { item: NavItem; pathname: string }) {
  const active = isActive(item, pathname);
  return (
    <li>
      <Link to={item.path} className={styles.navLink} aria-current={active ? 'page' : undefined} title={item.label}>
        <span className={styles.navSymbol} aria-hidden="true">
          {item.symbol}
        </span>
        <span className={styles.navLabel}>{item.label}</span>
      </Link>
    </li>
  );
}

export function SideNav({ pathname, admin, manageMembers, version }: { pathname: string; admin: boolean; manageMembers: boolean; version: string }) {
  // The person's open or closed choice per group, forgotten on every change of path.
  const [seenPath, setSeenPath] = useState(pathname);
  const [choice, setChoice] = useState<Record<string, boolean>>({});
  if (seenPath !== pathname) {
    setSeenPath(pathname);
    setChoice({});
  }
  const open = seenPath === pathname ? choice : {};
  const groups = visibleGroups({ admin, manageMembers });
  return (
    <nav className={styles.nav} aria-label="پیمایش اصلی">
      <ul className={styles.navList}>
        <NavLink item={HOME_ITEM} pathname={pathname} />
      </ul>
      {groups.map((g) => {
        const isOpen = open[g.id] ?? g.items.some((item) => isActive(item, pathname));
        return (
          <div key={g.id} className={styles.navGroup}>
            <button
              type="button"
              className={styles.groupCaption}
              aria-expanded={isOpen}
              onClick={() => setChoice({ ...open, [g.id]: !isOpen })}
            >
              <span>{g.caption}</span>
              <span aria-hidden="true">{isOpen ? '▾' : '◂'}</span>
            </button>
            <ul className={styles.navList} hidden={!isOpen}>
              {g.items.map((item) => (
                <NavLink key={item.path} item={item} pathname={pathname} />
              ))}
            </ul>
          </div>
        );
      })}
      {version && <p className={styles.version}>نسخهٔ {toPersianDigits(version)}</p>}
    </nav>
  );
}

function AccountMenu({ onPanelError }: { onPanelError: (text: string) => void }) {
  const { selectedBrand, logout, settings } = useApp();
  const navigate = useNavigate();
  const account = useAccountBrand(selectedBrand?.tenant_id, selectedBrand?.id);
  const locales = useAccountLocales();
  const openPanel = () => {
    onPanelError('');
    callCommand('open_panel', { serverUrl: serverAddress(settings) }).catch((e) => onPanelError(errorText(e)));
  };
  let walletEntry: ReactNode = null;
  if (account) {
    if (account.active) {
      const amount = formatLocalAmount(account.ai_total_n, locales.rate, locales.currency);
      walletEntry = (
        <Link to="/wallet" title={formatUsd(account.ai_total_n)} aria-label={`اعتبار هوش مصنوعی این برند: ${amount}؛ کیف پول و برند‌های من`}>
          اعتبار ≈ {amount}
        </Link>
      );
    } else {
      walletEntry = (
        <Link to="/wallet" aria-label="این برند اشتراک فعال ندارد؛ کیف پول و برند‌های من">
          بدون اشتراک
        </Link>
      );
    }
  }
  return (
    <HeaderMenu label="حساب من" ariaLabel="حساب من">
      {(close) => (
        <>
          {walletEntry && <div onClickCapture={close}>{walletEntry}</div>}
          <button
            type="button"
            onClick={() => {
              close();
              openPanel();
            }}
          >
            پنل پلمورا
          </button>
          <button
            type="button"
            onClick={() => {
              close();
              void logout();
              navigate('/login');
            }}
          >
            خروج
          </button>
        </>
      )}
    </HeaderMenu>
  );
}

export function PageFrame({ children }: { children: ReactNode }) {
  const { selectedBrand, settings, noteCloudState, sessionRefused } = useApp();
  const { pathname } = useLocation();
  const [retry, setRetry] = useState(0);
  const [panelError, setPanelError] = useState('');
  // Every answer goes to the session: a refusal opens the sign-in page, the cloud taking the
  // session again closes it.
  const [serverState, cloudAnswers] = useServerState(settings?.server_url ?? '', noteCloudState);
  const { admin, username } = useAccountFlags(selectedBrand?.id);
  const navigate = useNavigate();
  const { can } = useAccess();
  const version = useVersion();
  const retryPage = useCallback(() => setRetry((n) => n + 1), []);
  const content = useRef<HTMLElement>(null);
  const notices = useFrameNotices(pathname);
  const dock = useDockState(username);
  const dockOpen = dock.open;
  const { setTab: setDockTab } = dock;
  useBriefingTab(notices.briefing, useCallback(() => setDockTab('secretary'), [setDockTab]));

  useWindowFocus(() => {
    callCommand('auto_sync_now').catch(() => {});
  });
  useDeepLinks(pathname);
  useTitleAndFocus(content, pathname);

  // A session a page heard has ended is shown so before the next answer of the cloud.
  const shownState: ServerState = sessionRefused ? 'signed_out' : serverState;
  const connection = CONNECTION_TEXT[shownState];
  const brandName = selectedBrand?.name;

  return (
    <div className={styles.frame}>
      <a
        href="#studio-content"
        className="skip-link"
        onClick={(e) => {
          e.preventDefault();
          const heading = content.current?.querySelector('h1');
          if (heading) focusHeading(heading);
        }}
      >
        پرش به محتوای صفحه
      </a>
      <header className={styles.topBar}>
        <div className={styles.lockup}>
          <span className={styles.symbol} aria-hidden="true">
            پ
          </span>
          <span className={styles.lockupText}>
            <span className={styles.product}>{PRODUCT_NAME}</span>
            <span className={styles.subtitle}>ساخت محتوا روی همین رایانه</span>
          </span>
        </div>
        <div className={styles.brandBox}>
          <span className={styles.brandCaption}>برند</span>
          <Link
            to="/brand-select"
            className={styles.brandName}
            aria-label={`برند فعلی: ${brandName ?? 'انتخاب نشده'}؛ تغییر برند`}
          >
            {brandName ?? 'انتخاب برند'}
          </Link>
        </div>
        <div className={styles.actions}>
          <button
            type="button"
            className={`${headerButtonClass} ${styles.dockToggle}`}
            aria-pressed={dock.open}
            onClick={() => dock.setOpen(!dock.open)}
          >
            ✦ دستیار
          </button>
          <span aria-live="polite" className={styles.connectionSlot}>
            {connection && shownState === 'signed_out' ? (
              <Link to="/login" className={styles.connection}>
                <span className={styles.dot} aria-hidden="true" />
                {connection}
              </Link>
            ) : (
              connection && (
                <span className={styles.connection}>
                  <span className={styles.dot} aria-hidden="true" />
                  {connection}
                </span>
              )
            )}
          </span>
          <NotificationsMenu notices={notices} openSecretary={dock.openSecretary} />
          <AccountMenu onPanelError={setPanelError} />
        </div>
      </header>
      <MessageSlot notices={notices} />
      {panelError && (
        <p role="alert" className={styles.panelError}>
          {panelError}
        </p>
      )}
      <div className={dockOpen ? `${styles.body} ${styles.withDock}` : styles.body}>
        <SideNav pathname={pathname} admin={admin} manageMembers={can('brand.members.manage')} version={version} />
        <RetryContext.Provider value={retryPage}>
          <CloudStateContext.Provider value={serverState}>
          <CloudAnswersContext.Provider value={cloudAnswers}>
          <PageAssistantProvider>
            <main id="studio-content" ref={content} className={styles.content} key={retry}>
              {children}
            </main>
            {dockOpen && (
              <div className={styles.dock}>
                <AssistantDock open onClose={() => dock.setOpen(false)} tab={dock.tab} onTabChange={dock.setTab} />
              </div>
            )}
          </PageAssistantProvider>
          </CloudAnswersContext.Provider>
          </CloudStateContext.Provider>
        </RetryContext.Provider>
      </div>
      <SceneHost
        username={username}
        ready={!!selectedBrand}
        localTasks={notices.localTasks}
        go={navigate}
        openSecretary={dock.openSecretary}
      />
    </div>
  );
}
