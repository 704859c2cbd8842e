// Keeping the settings of a making page as a production recipe of the brand, to be run again for
// other products from the group making page.
import { useState } from 'react';
import { callCommand } from '../../core/bridge';
import { useAction } from '../../core/useAction';
import { Button } from '../Button';
import { LimitedInput } from '../LimitedText';

export const RECIPE_NAME_LIMIT = 80;

export interface RecipeSettings {
  kinds: string[];
  scenario?: { id: string; answers: Record<string, string> } | null;
  backdrop?: { style_id: string | null; per_product: boolean } | null;
  schedule?: boolean;
  notes?: string;
}

/** The `recipe` argument of recipe_save for these settings under this name. */
export const recipeRequest = (name: string, s: RecipeSettings) => ({
  title_fa: name.trim(),
  kinds: s.kinds,
  scenario: s.scenario?.id ?? null,
  answers: s.scenario?.answers ?? {},
  templates: {},
  backdrop: s.backdrop ?? null,
  schedule: s.schedule ?? false,
  notes: s.notes ?? '',
});

export function SaveAsRecipe({
  settings,
  className,
  fieldClass,
  buttonClass,
}: {
  settings: RecipeSettings;
  className?: string;
  fieldClass?: string;
  buttonClass?: string;
}) {
  const [name, setName] = useState('');
  const [notice, setNotice] = useState('');

  const saving = useAction(
    async () => {
      setNotice('');
      const title = name.trim();
      await callCommand('recipe_save', { recipe: recipeRequest(name, settings) });
      return title;
    },
    {
      done: (title) => {
        setNotice(`دستور «${title}» ذخیره شد؛ در «کار گروهی» از فهرست دستور‌ها برای محصول‌های دیگر اجرا می‌شود.`);
        setName('');
      },
    },
  );
  const { busy, message: error } = saving;
  const save = saving.run;

  return (
    <div role="group" aria-label="ذخیره به‌عنوان دستور" className={className}>
      <label className={fieldClass}>
        نام دستور
        <LimitedInput limit={RECIPE_NAME_LIMIT} value={name} onText={setName} />
      </label>
      <Button className={buttonClass} disabled={busy || name.trim() === '' || settings.kinds.length === 0} onClick={() => void save()}>
        ذخیره به‌عنوان دستور
      </Button>
      {notice && <p role="status">{notice}</p>}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
