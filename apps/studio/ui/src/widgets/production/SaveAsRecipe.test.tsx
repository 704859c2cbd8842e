import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { recipeEntry } from '../../testing/campaigns';
import { FakeNative } from '../../testing/fakeNative';
import { recipeRequest, SaveAsRecipe } from './SaveAsRecipe';

describe('save as recipe', () => {
  it.each([
    ['kinds only', { kinds: ['post'] }, { scenario: null, answers: {}, backdrop: null, schedule: false, notes: '' }],
    [
      'everything',
      { kinds: ['post', 'story'], scenario: { id: 'sale', answers: { discount: '20' } }, backdrop: { style_id: null, per_product: false }, schedule: true, notes: 'n' },
      { scenario: 'sale', answers: { discount: '20' }, backdrop: { style_id: null, per_product: false }, schedule: true, notes: 'n' },
    ],
  ])('request of %s', (_, settings, rest) =>
    expect(recipeRequest('  بهار ', settings)).toEqual({ title_fa: 'بهار', kinds: settings.kinds, templates: {}, ...rest }),
  );

  it('saves under the trimmed name, then empties it', async () => {
    const user = userEvent.setup();
    const n = new FakeNative().on('recipe_save', recipeEntry('r1', 'استوری بهار')).install();
    render(<SaveAsRecipe settings={{ kinds: ['story'] }} />);
    const button = screen.getByRole('button', { name: 'ذخیره به‌عنوان دستور' });
    expect(button).toBeDisabled();
    await user.type(screen.getByLabelText('نام دستور'), '   ');
    expect(button).toBeDisabled();
    await user.type(screen.getByLabelText('نام دستور'), 'استوری بهار');
    await user.click(button);
    expect(n.callsOf('recipe_save')).toEqual([{ recipe: recipeRequest('استوری بهار', { kinds: ['story'] }) }]);
    expect(await screen.findByRole('status')).toHaveTextContent('دستور «استوری بهار» ذخیره شد؛');
    expect(screen.getByLabelText('نام دستور')).toHaveValue('');
  });

  it('stays off without kinds and shows a refusal', async () => {
    const user = userEvent.setup();
    new FakeNative().fail('recipe_save', 'recipe.limit').install();
    const { rerender } = render(<SaveAsRecipe settings={{ kinds: [] }} />);
    await user.type(screen.getByLabelText('نام دستور'), 'x');
    expect(screen.getByRole('button', { name: 'ذخیره به‌عنوان دستور' })).toBeDisabled();
    rerender(<SaveAsRecipe settings={{ kinds: ['post'] }} />);
    await user.click(screen.getByRole('button', { name: 'ذخیره به‌عنوان دستور' }));
    expect(await screen.findByRole('alert')).not.toBeEmptyDOMElement();
    expect(screen.getByLabelText('نام دستور')).toHaveValue('x');
  });
});
