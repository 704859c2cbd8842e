// The choice of templates for one kind of output: automatic (the best for each product, in turn)
// or the templates ticked, used in turn for the products.
import { useState } from 'react';
import { assetUrl } from '../../core/bridge';
import { Button } from '../../widgets/Button';
import { formatCount } from '../../widgets/format';
import { listedTemplates, pickerTitle, type MakeTemplate } from './making';
import styles from './CatalogPage.module.css';

export interface TemplatePickerProps {
  label: string;
  templates: readonly MakeTemplate[];
  chosen: readonly string[];
  onChange: (ids: string[]) => void;
}

export function TemplatePicker({ label, templates, chosen, onChange }: TemplatePickerProps) {
  const [search, setSearch] = useState('');
  const [all, setAll] = useState(false);

  if (templates.length === 0)
    return (
      <div className={styles.picker}>
        <strong>{label}</strong>
        <p>قالبی برای این نوع نیست؛ تصویر با استودیوی عکس، رنگ برند و لوگو ساخته می‌شود.</p>
      </div>
    );

  const { matching, listed, more } = listedTemplates(templates, chosen, search, all);
  const title = pickerTitle(label, chosen.length);
  const toggle = (id: string, on: boolean) => onChange(on ? [...chosen.filter((c) => c !== id), id] : chosen.filter((c) => c !== id));

  return (
    <fieldset className={styles.picker} aria-label={title}>
      <legend>{title}</legend>
      <div className={styles.pickerBar}>
        <input type="search" aria-label={`جست‌وجو در ${label}`} placeholder="جست‌وجو در نام قالب‌ها" value={search} onChange={(e) => setSearch(e.target.value)} />
        {chosen.length > 0 && (
          <Button variant="secondary" onClick={() => onChange([])}>
            برگشت به خودکار
          </Button>
        )}
      </div>
      <ul className={styles.tiles}>
        <li>
          <label className={styles.tile}>
            <input type="checkbox" aria-label="خودکار" checked={chosen.length === 0} onChange={(e) => e.target.checked && onChange([])} />
            <span className={styles.mark} aria-hidden="true">
              ✦
            </span>
            <span>خودکار</span>
            <span className={styles.small}>{formatCount(templates.length)} قالب؛ بهترین‌ها برای هر محصول، به نوبت</span>
          </label>
        </li>
        {listed.map((t) => (
          <li key={t.template_id}>
            <label className={styles.tile}>
              <input type="checkbox" aria-label={t.title_fa} checked={chosen.includes(t.template_id)} onChange={(e) => toggle(t.template_id, e.target.checked)} />
              {t.reference ? (
                <img loading="lazy" src={assetUrl(t.reference)} alt="" />
              ) : (
                <span className={styles.mark} aria-hidden="true">
                  ؟
                </span>
              )}
              <span>{t.title_fa}</span>
            </label>
          </li>
        ))}
      </ul>
      {matching.length === 0 && <p>قالبی با این نام نیست.</p>}
      {more && (
        <Button variant="secondary" onClick={() => setAll(true)}>
          نمایش همهٔ {formatCount(matching.length)} قالب
        </Button>
      )}
    </fieldset>
  );
}
