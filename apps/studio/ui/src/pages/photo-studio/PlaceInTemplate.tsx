// Puts a made picture into an installed template that has a place for a photo of its size, and
// opens the new template project.
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';
import type { TemplateStoreRow } from '../../core/commands.gen';

/** The fields of a `desktop_templates` item that placing a made picture reads. */
/** What the chooser reads of a template of the store list. */
export type PlaceTemplate = Pick<TemplateStoreRow, 'template_id' | 'title_fa' | 'formats' | 'state' | 'suggested' | 'photo_place'>;

/** How many templates are offered for a made picture. */
export const PLACE_LIMIT = 6;

/** Installed templates with a photo place and a format of the picture's own ("post" takes "post_4x5"). */
export const templatesForMade = (items: readonly PlaceTemplate[], format: string): PlaceTemplate[] =>
  items.filter((t) => t.state !== 'available' && t.photo_place === true && (t.formats ?? []).some((f) => f.startsWith(format)));

export function PlaceInTemplate({ sessionId, attempt, format }: { sessionId: string; attempt: number; format: string }) {
  const alive = useAlive();
  const navigate = useNavigate();
  const [templates, setTemplates] = useState<PlaceTemplate[] | null>(null);
  const [reading, setReading] = useState(false);
  const [making, setMaking] = useState<string | null>(null);
  const [error, setError] = useState('');

  const open = async () => {
    setReading(true);
    setError('');
    try {
      const list = await callCommand('desktop_templates');
      if (alive.current) setTemplates(templatesForMade(Array.isArray(list?.items) ? list.items : [], format));
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setReading(false);
    }
  };

  const use = async (t: PlaceTemplate) => {
    setMaking(t.template_id);
    setError('');
    try {
      const project = await callCommand('template_project_use_made', { templateId: t.template_id, sessionId, attempt });
      if (alive.current) navigate(`/templates/projects/${encodeURIComponent(project.project_id)}`);
    } catch (e) {
      if (!alive.current) return;
      setMaking(null);
      setError(errorText(e));
    }
  };

  return (
    <div className={page.box}>
      {templates === null ? (
        <div className={page.row}>
          <Button variant="secondary" disabled={reading} onClick={() => void open()}>
            در قالب بگذار
          </Button>
        </div>
      ) : (
        <section aria-label="در کدام قالب بگذاریم؟">
          <h3 className={page.sectionTitle}>در کدام قالب بگذاریم؟</h3>
          {templates.length === 0 ? (
            <p>
              قالب نصب‌شده‌ای که برای این اندازه جای عکس داشته باشد نیست. <Link to="/templates">دیدن قالب‌ها</Link>
            </p>
          ) : (
            <ul>
              {templates.slice(0, PLACE_LIMIT).map((t) => (
                <li key={t.template_id} className={page.row}>
                  <span>
                    {t.title_fa}
                    {t.suggested ? ' — پیشنهادی برای این برند' : ''}
                  </span>
                  <Button variant="secondary" aria-label={`گذاشتن در قالب ${t.title_fa}`} disabled={making !== null} onClick={() => void use(t)}>
                    {making === t.template_id ? 'در حال ساخت...' : 'انتخاب'}
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
    </div>
  );
}
