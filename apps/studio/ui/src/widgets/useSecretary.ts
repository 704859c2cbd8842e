// The secretary's view of the selected brand, kept current through "secretary-changed" and the
// window's focus, with its acts, additions and the day's briefing marked as seen.
import { useCallback, useEffect, useState } from 'react';
import { callCommand } from '../core/bridge';
import { useAlive } from '../core/useAlive';
import { useNativeEvent } from '../core/useNativeEvent';
import type { SecretaryView } from '../core/commands.gen';

export type { SecretaryItem, SecretaryView } from '../core/commands.gen';

export type SecretaryAct = 'done' | 'dismiss' | 'reopen' | 'snooze_hour' | 'snooze_tomorrow' | 'snooze_week' | 'announce';

export interface NewSecretaryItem {
  kind: 'task' | 'reminder';
  title: string;
  due_at: number | null;
}

export interface Secretary {
  view: SecretaryView | null;
  reload: () => void;
  act: (id: string, act: SecretaryAct) => Promise<void>;
  add: (item: NewSecretaryItem) => Promise<void>;
  briefingSeen: () => Promise<void>;
}

export function useSecretary(): Secretary {
  const alive = useAlive();
  const [view, setView] = useState<SecretaryView | null>(null);
  const [reads, setReads] = useState(0);
  const reload = useCallback(() => setReads((n) => n + 1), []);
  useNativeEvent('secretary-changed', reload);
  useEffect(() => {
    window.addEventListener('focus', reload);
    return () => window.removeEventListener('focus', reload);
  }, [reload]);
  useEffect(() => {
    callCommand('secretary_view').then(
      (v) => alive.current && setView(v && typeof v === 'object' ? v : null),
      () => alive.current && setView(null),
    );
  }, [reads, alive]);
  const act = useCallback(
    async (id: string, what: SecretaryAct) => {
      try {
        await callCommand('secretary_act', { id, act: what });
      } finally {
        reload();
      }
    },
    [reload],
  );
  const add = useCallback(
    async (item: NewSecretaryItem) => {
      try {
        await callCommand('secretary_add', { task: item });
      } finally {
        reload();
      }
    },
    [reload],
  );
  const briefingSeen = useCallback(async () => {
    await callCommand('secretary_briefing_seen').catch(() => {});
    reload();
  }, [reload]);
  return { view, reload, act, add, briefingSeen };
}

/** A briefing line as a list item: the list draws the bullet, so a typed "• " before it goes. */
export const briefingListLine = (line: string): string => line.replace(/^\s*•\s*/, '');
