// How often the secretary speaks by itself, and the desk companion's settings: both kept for the
// person by the cloud service, through the scene store.
import { useEffect, useState } from 'react';
import { errorText } from '../../core/errors';
import { CORNERS, sceneStore, useScene, type Corner, type PetChange } from '../../scene/sceneStore';
import page from '../../style/page.module.css';
import { Button } from '../../widgets/Button';

const SCENES: readonly { id: string; label: string }[] = [
  { id: 'daily', label: 'هر روز' },
  { id: 'important', label: 'فقط وقتی خبر مهم هست' },
  { id: 'never', label: 'هرگز خودکار نشان نده (پیام‌های تشکر همیشه می‌آید)' },
];
const LOOKS: Readonly<Record<string, string>> = { fox: 'روباه' };
const CORNER_LABELS: Readonly<Record<Corner, string>> = {
  'bottom-start': 'پایین، سمت راست',
  'bottom-end': 'پایین، سمت چپ',
  'top-start': 'بالا، سمت راست',
  'top-end': 'بالا، سمت چپ',
};
export const PET_NAME_MAX = 24;

export function SecretarySettingsSection() {
  const { pet, today } = useScene();
  const [name, setName] = useState(pet?.name ?? '');
  const [message, setMessage] = useState('');
  const [error, setError] = useState('');
  useEffect(() => setName(pet?.name ?? ''), [pet?.name]);
  if (!pet || !today) return null;

  const clear = () => {
    setMessage('');
    setError('');
  };
  const change = (c: PetChange, done: string) => {
    clear();
    sceneStore.updatePet(c).then(
      () => setMessage(done),
      (e) => setError(errorText(e)),
    );
  };
  const scene = SCENES.some((s) => s.id === today.scene) ? today.scene : 'daily';

  return (
    <section className={page.box} aria-labelledby="secretary-settings-title">
      <h2 id="secretary-settings-title" className={page.sectionTitle}>
        منشی و پت
      </h2>
      <p className={page.hint}>
        منشی هر روز که برنامه را باز می‌کنید می‌گوید چه کار‌هایی منتظر شماست. این انتخاب‌ها برای حساب شماست و روی هر رایانه‌ای وارد شوید همین را می‌بینید.
      </p>
      <fieldset>
        <legend>منشی چقدر خودش حرف بزند؟</legend>
        {SCENES.map((s) => (
          <label key={s.id}>
            <input
              type="radio"
              name="scene-mode"
              value={s.id}
              checked={scene === s.id}
              onChange={() => {
                clear();
                sceneStore.setSceneChoice(s.id).then(
                  () => setMessage('انتخاب شما ذخیره شد.'),
                  (e) => setError(errorText(e)),
                );
              }}
            />
            {s.label}
          </label>
        ))}
      </fieldset>
      <fieldset>
        <legend>پت منشی (فقط در این برنامهٔ رایانه)</legend>
        <label>
          <input
            type="checkbox"
            checked={pet.on}
            onChange={(e) => change({ on: e.target.checked }, e.target.checked ? 'پت نشان داده می‌شود.' : 'پت پنهان شد.')}
          />
          پت منشی را نشان بده
        </label>
        <label>
          شخصیت
          <select value={pet.look} onChange={(e) => change({ look: e.target.value }, 'شخصیت عوض شد.')}>
            {pet.looks.map((l) => (
              <option key={l} value={l}>
                {LOOKS[l] ?? l}
              </option>
            ))}
          </select>
        </label>
        <label>
          نامی که برایش می‌گذارید
          <input
            value={name}
            maxLength={PET_NAME_MAX}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => {
              if (name.trim() !== pet.name) change({ name }, 'نام ذخیره شد.');
            }}
          />
        </label>
        <label>
          جای پت
          <select value={pet.corner} onChange={(e) => change({ corner: e.target.value as Corner }, 'جای پت عوض شد.')}>
            {CORNERS.map((c) => (
              <option key={c} value={c}>
                {CORNER_LABELS[c]}
              </option>
            ))}
          </select>
        </label>
        <label>
          <input
            type="checkbox"
            checked={pet.collapsed}
            onChange={(e) => change({ collapsed: e.target.checked }, e.target.checked ? 'پت جمع شد.' : 'پت باز شد.')}
          />
          پت به‌صورت زبانهٔ باریک کنار پنجره بماند
        </label>
      </fieldset>
      <Button variant="secondary" onClick={() => sceneStore.openScene()}>
        پیام‌های امروز منشی را دوباره نشان بده
      </Button>
      <p role="status" aria-live="polite">
        {message}
      </p>
      {error && (
        <p role="alert" aria-live="polite">
          {error}
        </p>
      )}
    </section>
  );
}
