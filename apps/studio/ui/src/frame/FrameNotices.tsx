// The message slot under the top bar and the notifications menu "اعلان‌ها". Every source fails
// silently (it stays empty), and a button whose route is outside the route table is left out.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import { callCommand } from '../core/bridge';
import type { WhatsNewView as WhatsNew } from '../core/commands.gen';
import { isAppRoute } from '../core/routes';
import { useLoad } from '../core/useLoad';
import { useNativeEvent } from '../core/useNativeEvent';
import { formatCount, LATER_LABEL, moreNoticesCount, noticeRoute, toPersianDigits, topNotices, type Notice } from '../widgets/format';
import { HeaderMenu } from '../widgets/HeaderMenu';
import { newChecklistItems, useCollabUnread, useNotices, useSetupChecklist, type SetupItem } from '../widgets/hooks';
import { useSecretary } from '../widgets/useSecretary';
import { addSyncLines, MESSAGE_LABELS, menuSlots, pickMessageSlot, type MessageKind, type SlotState } from './notifications';
import styles from './PageFrame.module.css';

export const UPDATE_CHECK_MS = 6 * 60 * 60 * 1000;


function useUpdateVersion(): string | null {
  const check = useLoad(() => callCommand('update_check'), []);
  const { reload } = check;
  useEffect(() => {
    const timer = setInterval(reload, UPDATE_CHECK_MS);
    return () => clearInterval(timer);
  }, [reload]);
  return check.value?.version ? check.value.version : null;
}

function useWhatsNew(): [WhatsNew | null, () => void] {
  const { value, set } = useLoad<WhatsNew | null>(() => callCommand('whats_new_view'), []);
  const seen = useCallback(() => {
    set(null);
    callCommand('whats_new_seen').catch(() => {});
  }, [set]);
  return [value ?? null, seen];
}

/** Everything the slot and the menu show, for the frame's lifetime. */
export function useFrameNotices(path: string) {
  const { unread, banner } = useNotices();
  const checklist = useSetupChecklist();
  const update = useUpdateVersion();
  const [whatsNew, markSeen] = useWhatsNew();
  const collabUnread = useCollabUnread();
  const [sync, setSync] = useState<string[]>([]);
  useNativeEvent('pelmora-notice', (e) => setSync((old) => addSyncLines(old, e.payload)));
  const secretary = useSecretary();
  const notice = secretary.view?.notice ?? null;
  // Marking the notice announced keeps it from taking the slot again; a failure is ignored.
  const announce = useCallback((id: string) => secretary.act(id, 'announce').catch(() => {}), [secretary]);
  const state: SlotState = {
    path,
    money: topNotices(banner, 1)[0] ?? null,
    setupUnfinished: checklist.view?.first_run === true,
    update,
    secretary: notice ? { id: notice.id, title_fa: notice.title_fa, route: notice.route } : null,
    sync,
  };
  return {
    state,
    banner,
    unread,
    collabUnread,
    whatsNew,
    markSeen,
    newItems: newChecklistItems(checklist.view),
    clearSync: () => setSync([]),
    briefing: secretary.view?.briefing != null,
    announce,
    localTasks: (secretary.view?.today.length ?? 0) + (secretary.view?.later.length ?? 0),
  };
}

type Notices = ReturnType<typeof useFrameNotices>;

/** A button that navigates, shown only when its route exists. */
function Go({ to, close, children, emphasised = false }: { to: string; close?: () => void; children: ReactNode; emphasised?: boolean }) {
  const navigate = useNavigate();
  if (!isAppRoute(to)) return null;
  return (
    <button
      type="button"
      className={emphasised ? styles.noticeMain : styles.noticeButton}
      onClick={() => {
        close?.();
        navigate(to);
      }}
    >
      {children}
    </button>
  );
}

function MessageContent({ kind, n, close }: { kind: MessageKind; n: Notices; close?: () => void }) {
  const { state } = n;
  switch (kind) {
    case 'money': {
      const notice: Notice | null = state.money;
      if (!notice) return null;
      const route = noticeRoute(notice.link);
      return (
        <p className={styles.noticeLine}>
          <strong>{notice.title}</strong>
          {notice.body && ` ${notice.body}`}
          {route && route !== state.path && (
            <Go to={route} close={close}>
              رسیدگی
            </Go>
          )}
          {moreNoticesCount(n.banner, 1) > 0 && (
            <Go to="/notices" close={close}>
              هشدار‌های دیگر هم هست
            </Go>
          )}
        </p>
      );
    }
    case 'setup':
      return (
        <p className={styles.noticeLine}>
          <strong>شروع کار:</strong> راه‌اندازی هنوز تمام نشده است؛ از همان‌جا که بودید ادامه می‌دهید.
          <Go to="/setup" close={close} emphasised>
            ادامه راه‌اندازی
          </Go>
        </p>
      );
    case 'update':
      if (!state.update) return null;
      return (
        <p className={styles.noticeLine}>
          <strong>به‌روزرسانی:</strong> نسخهٔ تازهٔ استودیو ({toPersianDigits(state.update)}) آماده است.
          <Go to="/settings#about" close={close}>
            دیدن و نصب
          </Go>
        </p>
      );
    case 'secretary': {
      const notice = state.secretary;
      if (!notice) return null;
      return <SecretaryMessage notice={notice} path={state.path} announce={n.announce} close={close} />;
    }
    case 'sync':
      return (
        <div className={styles.noticeLine}>
          <strong>از پلمورا:</strong>
          <ul className={styles.syncLines}>
            {state.sync.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          <button type="button" className={styles.noticeButton} onClick={n.clearSync}>
            دیدم
          </button>
        </div>
      );
  }
}

function SecretaryMessage({
  notice,
  path,
  announce,
  close,
}: {
  notice: { id: string; title_fa: string; route: string };
  path: string;
  announce: (id: string) => Promise<void>;
  close?: () => void;
}) {
  const navigate = useNavigate();
  const goes = notice.route !== '' && notice.route !== path && isAppRoute(notice.route);
  return (
    <p className={styles.noticeLine}>
      <strong>منشی:</strong> {notice.title_fa}
      {goes && (
        <button
          type="button"
          className={styles.noticeButton}
          onClick={() => {
            close?.();
            void announce(notice.id);
            navigate(notice.route);
          }}
        >
          رفتن
        </button>
      )}
      <button type="button" className={styles.noticeButton} onClick={() => void announce(notice.id)}>
        متوجه شدم
      </button>
    </p>
  );
}

/** The one most pressing message, under the top bar. */
export function MessageSlot({ notices }: { notices: Notices }) {
  const kind = pickMessageSlot(notices.state);
  return (
    <div aria-live="polite" className={styles.slotRegion}>
      {kind && (
        <section
          className={kind === 'money' ? `${styles.slot} ${styles.slotMoney}` : styles.slot}
          aria-label={MESSAGE_LABELS[kind]}
          data-kind={kind}
          role={kind === 'money' || kind === 'secretary' ? 'status' : undefined}
        >
          <MessageContent kind={kind} n={notices} />
        </section>
      )}
    </div>
  );
}

function showsWhatsNew(n: Notices): boolean {
  return !!n.whatsNew && !(n.whatsNew.welcome && n.state.setupUnfinished);
}

function showsNewItems(n: Notices): boolean {
  return n.newItems.length > 0 && !n.state.path.startsWith('/setup');
}

/** The menu's count: its message groups, plus the unread notices and team notifications. */
export function menuCount(n: Pick<Notices, 'state' | 'newItems' | 'whatsNew' | 'unread' | 'collabUnread'> & { briefing?: boolean }): number {
  return (
    menuSlots(n.state).length +
    (n.briefing ? 1 : 0) +
    (showsNewItems(n as Notices) ? 1 : 0) +
    (showsWhatsNew(n as Notices) ? 1 : 0) +
    n.unread +
    n.collabUnread
  );
}

/** The briefing's line: it opens the secretary in the frame's dock. */
function BriefingLine({ close, openSecretary }: { close: () => void; openSecretary: () => void }) {
  return (
    <p className={styles.noticeLine}>
      <strong>منشی:</strong> گزارش امروز آماده است.
      <button
        type="button"
        className={styles.noticeButton}
        onClick={() => {
          close();
          openSecretary();
        }}
      >
        دیدن گزارش
      </button>
    </p>
  );
}

function NewItems({ items, close }: { items: SetupItem[]; close: () => void }) {
  const to = items.some((i) => !i.advanced) ? '/setup' : '/setup/advanced';
  return (
    <p className={styles.noticeLine}>
      <strong>راه‌اندازی:</strong> {formatCount(items.length)} گزینهٔ تازه به چک‌لیست راه‌اندازی اضافه شده است ({items.map((i) => i.title).join('، ')}).
      <Go to={to} close={close}>
        دیدن و انتخاب
      </Go>
    </p>
  );
}

function WhatsNewGroup({ entry, seen, close }: { entry: WhatsNew; seen: () => void; close: () => void }) {
  const navigate = useNavigate();
  const go = (to: string) =>
    isAppRoute(to) && (
      <button
        type="button"
        className={styles.noticeButton}
        onClick={() => {
          close();
          seen();
          navigate(to);
        }}
      >
        {to === '/learn' ? 'دیدن درس‌ها' : to === '/welcome' ? 'آشنایی با شما' : 'راه‌اندازی اول کار'}
      </button>
    );
  return (
    <div className={styles.noticeLine}>
      <strong>{entry.title_fa}:</strong>
      <ul className={styles.syncLines}>
        {entry.items_fa.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ul>
      {go('/learn')}
      {entry.welcome && go('/welcome')}
      {entry.welcome && go('/setup')}
      <button type="button" className={styles.noticeButton} onClick={seen}>
        {entry.welcome ? LATER_LABEL : 'دیدم'}
      </button>
    </div>
  );
}

export function NotificationsMenu({ notices, openSecretary }: { notices: Notices; openSecretary: () => void }) {
  const n = notices;
  const count = menuCount(n);
  const kinds = menuSlots(n.state);
  return (
    <HeaderMenu label="اعلان‌ها" ariaLabel={count > 0 ? `اعلان‌ها؛ ${formatCount(count)} مورد` : 'اعلان‌ها'} count={count}>
      {(close) => (
        <div className={styles.noticeMenu}>
          {kinds.map((kind) => (
            <section key={kind} aria-label={MESSAGE_LABELS[kind]} className={styles.noticeGroup}>
              <h2 className={styles.noticeCaption}>{MESSAGE_LABELS[kind]}</h2>
              <MessageContent kind={kind} n={n} close={close} />
            </section>
          ))}
          {n.briefing && (
            <section aria-label="گزارش روزانهٔ منشی" className={styles.noticeGroup}>
              <h2 className={styles.noticeCaption}>گزارش روزانهٔ منشی</h2>
              <BriefingLine close={close} openSecretary={openSecretary} />
            </section>
          )}
          {showsNewItems(n) && (
            <section aria-label="چک‌لیست راه‌اندازی" className={styles.noticeGroup}>
              <h2 className={styles.noticeCaption}>چک‌لیست راه‌اندازی</h2>
              <NewItems items={n.newItems} close={close} />
            </section>
          )}
          {showsWhatsNew(n) && n.whatsNew && (
            <section aria-label={n.whatsNew.welcome ? (n.whatsNew.title_fa ?? '') : 'تازه‌های این نسخه'} className={styles.noticeGroup}>
              <h2 className={styles.noticeCaption}>{n.whatsNew.welcome ? n.whatsNew.title_fa : 'تازه‌های این نسخه'}</h2>
              <WhatsNewGroup entry={n.whatsNew} seen={n.markSeen} close={close} />
            </section>
          )}
          <Link
            to="/notices"
            onClick={close}
            aria-label={n.unread > 0 ? `هشدار‌ها و پیام‌ها؛ ${formatCount(n.unread)} نخوانده` : undefined}
          >
            هشدار‌ها و پیام‌ها{n.unread > 0 && ` (${formatCount(n.unread)})`}
          </Link>
          <Link
            to="/tasks?tab=notices"
            onClick={close}
            aria-label={n.collabUnread > 0 ? `اعلان‌ها؛ ${formatCount(n.collabUnread)} نخوانده` : 'اعلان‌ها'}
          >
            اعلان‌ها و کار‌ها{n.collabUnread > 0 && ` (${formatCount(n.collabUnread)})`}
          </Link>
        </div>
      )}
    </HeaderMenu>
  );
}

