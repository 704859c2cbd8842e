// Choosing the working brand: a tolerant search, the brands chosen last first, and a new brand for
// organisation owners.
import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { useApp } from '../../core/AppProvider';
import { readCurrentAccount } from '../../core/account';
import { callCommand } from '../../core/bridge';
import { errorText } from '../../core/errors';
import { useAlive } from '../../core/useAlive';
import { brandKey, type Brand } from '../../core/types';
import { formatCount } from '../../widgets/format';
import { LimitedInput } from '../../widgets/LimitedText';
import { persianValidity } from '../../widgets/TextField';
import page from '../../style/page.module.css';
import { normalizeSearch, readRecent, rememberRecent, searchTerms } from './brandSearch';
import styles from './BrandSelectPage.module.css';

export const PAGE_SIZE = 60;

const collator = new Intl.Collator('fa');

function accountsNote(brand: Brand): string {
  if (brand.accounts_error) return errorText(brand.accounts_error);
  const ready = (Array.isArray(brand.accounts) ? brand.accounts : []).filter((a) => a?.ready).length;
  return ready === 0 ? 'بدون حساب شبکهٔ متصل' : `${formatCount(ready)} حساب شبکه متصل`;
}

function ownedOrganisations(brands: Brand[]): { id: string; name: string }[] {
  const seen = new Map<string, string>();
  for (const b of brands) {
    if (b.role === 'owner' && !seen.has(b.tenant_id)) seen.set(b.tenant_id, b.tenant_name || b.name);
  }
  return [...seen].map(([id, name]) => ({ id, name }));
}

export function BrandSelectPage() {
  const { brands, selectBrand, reloadBrands, logout } = useApp();
  const navigate = useNavigate();
  const searchRef = useRef<HTMLInputElement>(null);
  const mainListRef = useRef<HTMLUListElement>(null);

  const [username, setUsername] = useState<string | null>(null);
  const [recent, setRecent] = useState<string[]>([]);
  const [query, setQuery] = useState('');
  const [shown, setShown] = useState(PAGE_SIZE);
  const [createOpen, setCreateOpen] = useState(false);
  const [newName, setNewName] = useState('');
  const [organisation, setOrganisation] = useState('');
  const [error, setError] = useState('');
  const [status, setStatus] = useState('');
  // One action at a time: choosing a brand or making one. The ref guards against a second
  // press before the busy state has rendered; answers after unmounting change nothing.
  const [busy, setBusy] = useState(false);
  const inFlight = useRef(false);
  const mounted = useAlive();

  const runAction = async (action: () => Promise<void>) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    try {
      await action();
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      inFlight.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  useEffect(() => {
    let alive = true;
    // An unknown account (or a failed read) uses the recent list of the empty username.
    void readCurrentAccount().then(({ username: name }) => {
      if (!alive) return;
      setUsername(name);
      setRecent(readRecent(name));
    });
    searchRef.current?.focus();
    return () => {
      alive = false;
    };
  }, []);

  const ordered = useMemo(
    () =>
      brands
        .map((b) => ({ brand: b, key: brandKey(b), text: normalizeSearch(`${b.name} ${b.tenant_name ?? ''}`) }))
        .sort((a, b) => collator.compare(a.brand.name, b.brand.name)),
    [brands],
  );
  const terms = searchTerms(query);
  const results = ordered.filter((e) => terms.every((t) => e.text.includes(t)));
  const byKey = new Map(ordered.map((e) => [e.key, e]));
  const recentEntries = recent.map((k) => byKey.get(k)).filter((e): e is (typeof ordered)[number] => e !== undefined);
  const showRecent = terms.length === 0 && recentEntries.length > 0;
  const recentKeys = new Set(recentEntries.map((e) => e.key));
  const mainEntries = showRecent ? results.filter((e) => !recentKeys.has(e.key)) : results;
  const heading = terms.length > 0 ? 'نتیجه‌ها' : showRecent ? 'برند‌های دیگر' : 'همهٔ برند‌ها';
  const visible = mainEntries.slice(0, shown);
  const left = mainEntries.length - visible.length;
  const owned = ownedOrganisations(brands);

  const choose = (brand: Brand) =>
    runAction(async () => {
      setError('');
      await selectBrand(brand);
      const next = rememberRecent(username ?? '', brandKey(brand));
      if (!mounted.current) return;
      setRecent(next);
      navigate('/dashboard');
    });

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && results.length === 1) {
      e.preventDefault();
      void choose(results[0]!.brand);
    } else if (e.key === 'ArrowDown') {
      const first = mainListRef.current?.querySelector('button');
      if (first) {
        e.preventDefault();
        first.focus();
      }
    }
  };

  const createBrand = async (e: FormEvent) => {
    e.preventDefault();
    const name = newName.trim();
    const tenantId = organisation || owned[0]?.id;
    if (!name || !tenantId) return;
    await runAction(async () => {
      setError('');
      setStatus('');
      await callCommand('brand_create', { tenantId, name });
      await reloadBrands();
      if (!mounted.current) return;
      setStatus(`برند «${name}» ساخته شد؛ در فهرست است.`);
      setNewName('');
      setCreateOpen(false);
    });
  };

  const brandButton = (entry: (typeof ordered)[number]) => {
    const b = entry.brand;
    const tenant = b.tenant_name && b.tenant_name !== b.name ? `${b.tenant_name} · ` : '';
    return (
      <li key={entry.key}>
        <button type="button" className={styles.brand} disabled={busy} onClick={() => void choose(b)}>
          <span className={styles.brandName}>{b.name}</span>
          <span className={styles.brandMeta}>
            {tenant}
            {accountsNote(b)}
          </span>
        </button>
      </li>
    );
  };

  return (
    <div className={styles.page}>
      <div className={styles.head}>
        <h1 className={page.title}>انتخاب برند</h1>
        <button
          type="button"
          className={page.secondary}
          onClick={() => {
            void logout();
            navigate('/login');
          }}
        >
          خروج
        </button>
      </div>

      {error && (
        <p role="alert" className={page.error}>
          {error}
        </p>
      )}
      {status && (
        <p role="status" className={page.hint}>
          {status}
        </p>
      )}

      {brands.length === 0 ? (
        <p className={page.hint}>
          برای این حساب برندی پیدا نشد. اگر باید روی برندی کار کنید، از مدیر آن برند بخواهید شما را اضافه کند و بعد دوباره وارد شوید.
        </p>
      ) : (
        <>
          <div className={styles.searchRow}>
            <input
              ref={searchRef}
              type="search"
              className={styles.search}
              aria-label="جست‌وجوی برند"
              placeholder="جست‌وجوی برند"
              value={query}
              onChange={(e) => {
                setQuery(e.target.value);
                setShown(PAGE_SIZE);
              }}
              onKeyDown={onSearchKey}
            />
            <span aria-live="polite" className={page.hint}>
              {terms.length === 0
                ? `${formatCount(brands.length)} برند`
                : `${formatCount(results.length)} نتیجه از ${formatCount(brands.length)} برند`}
            </span>
          </div>

          {showRecent && (
            <section aria-labelledby="recent-brands">
              <h2 id="recent-brands" className={page.sectionTitle}>
                اخیراً
              </h2>
              <ul className={styles.list} aria-label="اخیراً">
                {recentEntries.map(brandButton)}
              </ul>
            </section>
          )}

          <section aria-labelledby="main-brands">
            <h2 id="main-brands" className={page.sectionTitle}>
              {heading}
            </h2>
            {terms.length > 0 && results.length === 0 ? (
              <p className={page.hint}>
                برندی با این نام پیدا نشد.{' '}
                <button
                  type="button"
                  className={styles.linkButton}
                  onClick={() => {
                    setQuery('');
                    setShown(PAGE_SIZE);
                    searchRef.current?.focus();
                  }}
                >
                  پاک کردن جست‌وجو
                </button>
              </p>
            ) : (
              <ul className={styles.list} aria-label="برند‌ها" ref={mainListRef}>
                {visible.map(brandButton)}
              </ul>
            )}
            {left > 0 && (
              <button type="button" className={page.secondary} onClick={() => setShown((n) => n + PAGE_SIZE)}>
                نمایش بیشتر ({formatCount(left)} برند دیگر)
              </button>
            )}
          </section>
        </>
      )}

      {owned.length > 0 &&
        (createOpen ? (
          <form className={page.box} aria-label="برند تازه" onSubmit={(e) => void createBrand(e)}>
            {owned.length > 1 && (
              <label className={page.field}>
                سازمان
                <select value={organisation || owned[0]!.id} onChange={(e) => setOrganisation(e.target.value)}>
                  {owned.map((o) => (
                    <option key={o.id} value={o.id}>
                      {o.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <label className={page.field}>
              نام برند تازه
              <LimitedInput required limit={100} value={newName} onText={setNewName} {...persianValidity} />
            </label>
            <div className={page.row}>
              <button type="submit" className={page.primary} disabled={busy || newName.trim() === ''}>
                ساخت برند
              </button>
              <button type="button" className={page.secondary} onClick={() => setCreateOpen(false)}>
                انصراف
              </button>
            </div>
          </form>
        ) : (
          <button type="button" className={page.secondary} onClick={() => setCreateOpen(true)}>
            برند تازه
          </button>
        ))}
    </div>
  );
}
