import { fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { SideNav } from './PageFrame';

function nav(pathname: string, flags = { admin: false, manageMembers: false }) {
  return (
    <MemoryRouter>
      <SideNav pathname={pathname} admin={flags.admin} manageMembers={flags.manageMembers} version="" />
    </MemoryRouter>
  );
}

const caption = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) });

describe('side navigation', () => {
  // The navigation shows built pages only; these tests pretend a few more pages exist.

  it('opens the group of the current page and forgets the person\'s choice on a change of path', () => {
    const { rerender } = render(nav('/batch'));
    expect(caption('ساخت')).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('link', { name: 'ساخت گروهی' })).toHaveAttribute('aria-current', 'page');
    expect(caption('برند')).toHaveAttribute('aria-expanded', 'false');

    fireEvent.click(caption('ساخت'));
    expect(caption('ساخت')).toHaveAttribute('aria-expanded', 'false');
    expect(caption('ساخت')).toHaveTextContent('◂');

    rerender(nav('/templates/projects/p1'));
    expect(caption('برند')).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('link', { name: 'قالب‌ها' })).toHaveAttribute('aria-current', 'page');

    rerender(nav('/batch'));
    expect(caption('ساخت')).toHaveAttribute('aria-expanded', 'true');
    expect(caption('ساخت')).toHaveTextContent('▾');
  });

  it('shows the administrator and member-management items only to those who may use them', () => {
    const { rerender } = render(nav('/dashboard'));
    expect(screen.queryByRole('link', { name: 'افزودن قالب', hidden: true })).toBeNull();
    expect(screen.queryByRole('link', { name: 'مدیریت برند', hidden: true })).toBeNull();
    rerender(nav('/dashboard', { admin: true, manageMembers: true }));
    expect(screen.getByRole('link', { name: 'افزودن قالب', hidden: true })).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'مدیریت برند', hidden: true })).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'خانه' })).toHaveAttribute('aria-current', 'page');
  });
});
