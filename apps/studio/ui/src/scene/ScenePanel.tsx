// The daily scene panel: the greeting, the day's important items and messages, the brands' state
// and today's moments, each leading where it belongs.
import { LATER_LABEL, toPersianDigits } from '../widgets/format';
import { brandLine, DEFAULT_NAME, greetingText, importantItems, messageItems, sceneNote, TONE_LABEL, type SceneItem } from './sceneRules';
import type { TodayScene } from './sceneStore';
import styles from './Scene.module.css';

export interface ScenePanelProps {
  today: TodayScene;
  localTasks: number;
  error: string;
  onClose: () => void;
  onGo: (route: string) => void;
  onMoment: (id: string, action: 'acted' | 'dismiss', route?: string) => void;
  onHideToday: () => void;
  onOpenSecretary: () => void;
}

function ItemList({ title, items, onGo }: { title: string; items: SceneItem[]; onGo: (route: string) => void }) {
  if (items.length === 0) return null;
  return (
    <section className={styles.section}>
      <h3>{title}</h3>
      <ul>
        {items.map((item, i) => (
          <li key={i}>
            {item.route ? (
              <button type="button" className={styles.linkButton} onClick={() => onGo(item.route)}>
                {item.title}
              </button>
            ) : (
              item.title
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function ScenePanel({ today, localTasks, error, onClose, onGo, onMoment, onHideToday, onOpenSecretary }: ScenePanelProps) {
  const greeting = greetingText(today.greeting.part);
  const important = importantItems(today);
  const messages = messageItems(today);
  const note = sceneNote(today);
  const quiet = important.length === 0 && messages.length === 0 && today.brands.length === 0 && today.moments.length === 0 && localTasks === 0;
  return (
    <aside className={styles.panel} aria-label={greeting} data-scene="">
      <header className={styles.panelHead}>
        <h2>{greeting}</h2>
        <button type="button" className={styles.close} aria-label={`بستن ${DEFAULT_NAME}`} onClick={onClose}>
          ✕
        </button>
      </header>
      {note && <p className={styles.note}>{note}</p>}
      {error && (
        <p role="alert" className={styles.error}>
          {error}
        </p>
      )}
      <ItemList title="مهم‌ترین‌ها" items={important} onGo={onGo} />
      <ItemList title="پیام‌ها" items={messages} onGo={onGo} />
      {today.brands.length > 0 && (
        <section className={styles.section}>
          <h3>برند‌های شما</h3>
          <table className={styles.brands} aria-label="وضع برند‌های شما">
            <thead>
              <tr>
                <th scope="col">برند</th>
                <th scope="col">وضع</th>
              </tr>
            </thead>
            <tbody>
              {today.brands.map((b) => {
                const line = brandLine(b);
                return (
                  <tr key={b.id} data-tone={line.tone}>
                    <td>{b.name}</td>
                    <td>
                      {line.text}
                      {TONE_LABEL[line.tone] && <span className={styles.tone}> {TONE_LABEL[line.tone]}</span>}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </section>
      )}
      {(today.moments.length > 0 || localTasks > 0) && (
        <section className={styles.section}>
          <h3>کار‌های امروز</h3>
          <ul>
            {today.moments.map((m) => (
              <li key={m.id} className={styles.moment}>
                <strong>{m.title}</strong>
                {m.body && <p>{m.body}</p>}
                <div className={styles.row}>
                  {m.route && (
                    <button type="button" onClick={() => onMoment(m.id, 'acted', m.route)}>
                      برویم
                    </button>
                  )}
                  <button type="button" onClick={() => onMoment(m.id, 'acted')}>
                    انجام شد
                  </button>
                  <button type="button" onClick={() => onMoment(m.id, 'dismiss')}>
                    {LATER_LABEL}
                  </button>
                </div>
              </li>
            ))}
          </ul>
          {localTasks > 0 && (
            <button type="button" className={styles.linkButton} onClick={onOpenSecretary}>
              {toPersianDigits(String(localTasks))} کار روی این رایانه منتظر است؛ باز کردن تب منشی
            </button>
          )}
        </section>
      )}
      {quiet && <p className={styles.note}>همه‌چیز آرام است؛ کاری منتظر شما نیست.</p>}
      <footer className={styles.row}>
        <button type="button" onClick={onClose}>
          برویم سر کار
        </button>
        <button type="button" onClick={onHideToday}>
          امروز دیگر نشان نده
        </button>
      </footer>
    </aside>
  );
}
