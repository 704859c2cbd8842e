// Puts a made picture into an installed template that has a place for a photo of its size, and
// opens the new template project.
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAction } from '../../core/useAction';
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
  const navigate = useNavigate();
  const [templates, setTemplates] = useState<PlaceTemplate[] | null>(null);
  const [making, setMaking] = useState<string | null>(null);
  const [error, setError] = useState('');

  const reader = useAction(
    () => {
      setError('');
      return callCommand('desktop_templates');
    },
    {
      done: (list) => setTemplates(templatesForMade(Array.isArray(list?.items) ? list.items : [], format)),
      failed: (e) => setError(errorText(e)),
    },
  );
  const reading = reader.busy;
  const open = reader.run;

  const maker = useAction(
    (t: PlaceTemplate) => {
      setMaking(t.template_id);
      setError('');
      return callCommand('template_project_use_made', { templateId: t.template_id, sessionId, attempt });
    },
    {
      done: (project) => navigate(`/templates/projects/${encodeURIComponent(project.project_id)}`),
      failed: (e) => {
        setMaking(null);
        setError(errorText(e));
      },
    },
  );
  const use = maker.run;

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
