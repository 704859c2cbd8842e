// One colour choice: the template's own colour, the brand's colours, or any colour.
import { formatCount } from '../../widgets/format';
import styles from './TemplateProjectEditor.module.css';

export interface ColorSwatchesProps {
  label: string;
  current: string | null;
  colors: readonly string[];
  disabled: boolean;
  onPick: (color: string | null) => void;
}

export function ColorSwatches({ label, current, colors, disabled, onPick }: ColorSwatchesProps) {
  const same = (c: string) => current !== null && c.toLowerCase() === current.toLowerCase();
  return (
    <fieldset className={styles.swatches} disabled={disabled}>
      <legend>{label}</legend>
      <button type="button" aria-pressed={current === null} onClick={() => onPick(null)}>
        رنگ خود قالب
      </button>
      {colors.map((c, i) => (
        <button
          key={`${c}-${formatCount(i)}`}
          type="button"
          className={styles.swatch}
          style={{ background: c }}
          title={c}
          aria-pressed={same(c)}
          aria-label={`${label}: ${c}`}
          onClick={() => onPick(c)}
        />
      ))}
      <label className={styles.custom}>
        رنگ دلخواه
        <input type="color" aria-label={`${label}: رنگ دلخواه`} value={current ?? colors[0] ?? '#000000'} onChange={(e) => onPick(e.target.value)} />
      </label>
    </fieldset>
  );
}
