// The conversation under a shared object: its comments, who else has it open (announced on opening
// and every 45 seconds while shown, withdrawn on closing), and a new comment or management note.
import { useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';
import type { CommentsView as Thread } from '../../core/commands.gen';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
import { useLoad } from '../../core/useLoad';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import { LimitedTextArea } from '../../widgets/LimitedText';
import { formatDateTime } from '../../widgets/format';
import { useAccess, useCollabChanges } from '../../widgets/hooks';

export const PRESENCE_MS = 45_000;
export const COMMENT_MAX = 2000;

export type { CollabComment as ThreadComment } from '../../core/commands.gen';

export interface CommentsThreadProps {
  objectType: string;
  objectId: string;
  title?: string;
}

export function CommentsThread({ objectType, objectId, title = 'گفت‌وگو' }: CommentsThreadProps) {
  const { can } = useAccess();
  const [here, setHere] = useState<string[]>([]);
  const [error, setError] = useState('');
  const [body, setBody] = useState('');
  const [note, setNote] = useState(false);
  const request = { object_type: objectType, object_id: objectId };

  const threadRead = useLoad(
    () => callCommand('collab_comments', { request: { object_type: objectType, object_id: objectId } }),
    [objectType, objectId],
    { failed: (e) => setError(errorText(e)) },
  );
  const thread: Thread | null = threadRead.value ?? null;
  const setThread = threadRead.set;
  const load = threadRead.reload;
  useCollabChanges(load, ['comment']);

  useEffect(() => {
    const ref = { object_type: objectType, object_id: objectId };
    let current = true;
    const announce = () =>
      callCommand('collab_here', { request: ref }).then(
        (list) => current && setHere(Array.isArray(list) ? list.map((p) => p.username) : []),
        () => {},
      );
    void announce();
    const timer = setInterval(announce, PRESENCE_MS);
    return () => {
      current = false;
      clearInterval(timer);
      callCommand('collab_leave', { request: ref }).catch(() => {});
    };
  }, [objectType, objectId]);

  const sender = useAction(
    (text: string, asNote: boolean) => {
      setError('');
      return callCommand('collab_comment_add', {
        request: { ...request, body: text, kind: asNote ? 'management_note' : 'comment', mentions: [] },
      });
    },
    {
      done: (t) => {
        setThread(t);
        setBody('');
        setNote(false);
      },
      failed: (e) => setError(errorText(e)),
    },
  );
  const sending = sender.busy;
  const send = () => sender.run(body, note);

  const remover = useAction(
    (id: string) => {
      setError('');
      return callCommand('collab_comment_edit', { request: { ...request, id, body: null } });
    },
    { done: setThread, failed: (e) => setError(errorText(e)) },
  );
  const remove = remover.run;

  return (
    <section className={page.box} aria-label={title}>
      <h3 className={page.sectionTitle}>{title}</h3>
      {here.length > 1 && <p className={page.hint}>اکنون اینجا هستند: {here.join('، ')}</p>}
      {error && (
        <p className={page.error} role="alert">
          {error}
        </p>
      )}
      {thread && thread.items.length === 0 && <p className={page.hint}>هنوز نظری نوشته نشده است.</p>}
      {thread && thread.items.length > 0 && (
        <ul aria-label="نظر‌ها">
          {thread.items.map((c) => (
            <li key={c.id}>
              <strong>
                {c.author_name || 'همکار'}
                {c.author_via === 'assistant' && ' (از طرف دستیار)'}
                {c.kind === 'management_note' && ' — یادداشت مدیریتی'}
              </strong>
              {' · '}
              {formatDateTime(c.created)}
              <p style={{ whiteSpace: 'pre-wrap' }}>{c.body}</p>
              {can('tasks.manage_any') && (
                <Button variant="secondary" onClick={() => void remove(c.id)}>
                  حذف این نظر
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      {can('comments.write') && (
        <div className={page.field}>
          <label>
            نظر تازه
            <LimitedTextArea value={body} limit={COMMENT_MAX} onText={setBody} rows={3} />
          </label>
          {thread?.can_note && (
            <label>
              <input type="checkbox" checked={note} onChange={(e) => setNote(e.target.checked)} /> یادداشت مدیریتی (فقط
              مدیران می‌بینند)
            </label>
          )}
          <Button disabled={sending || body.trim() === ''} onClick={() => void send()}>
            فرستادن نظر
          </Button>
        </div>
      )}
    </section>
  );
}
