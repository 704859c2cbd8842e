// The secretary's view of the selected brand, kept current through "secretary-changed" and the
// window's focus, with its acts, additions and the day's briefing marked as seen.
import { useCallback } from 'react';
import { callCommand } from '../core/bridge';
import { useLoad } from '../core/useLoad';
import { useNativeEvent, useWindowFocus } from '../core/useNativeEvent';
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
  const { value, reload } = useLoad<SecretaryView | null>(
    () =>
      callCommand('secretary_view').then(
        (v) => (v && typeof v === 'object' ? v : null),
        () => null,
      ),
    [],
  );
  const view = value ?? null;
  useNativeEvent('secretary-changed', reload);
  useWindowFocus(reload);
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
