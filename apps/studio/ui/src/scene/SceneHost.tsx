// Mounted by the page frame: loads the day's scene once the brand and the person are known, opens
// the panel by itself at most once a day, and holds the companion's mood and saying.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router';
import { errorText } from '../core/errors';
import { readLocal, writeLocal } from '../core/storage';
import { DeskCompanion } from './DeskCompanion';
import { MOOD_SAYINGS, PET_MOOD_EVENT, SAYING_MS, clampMoodMs, type Mood } from './mood';
import { ScenePanel } from './ScenePanel';
import { closingLine, hiddenKey, lastOpenKey, localDate, opensByItself } from './sceneRules';
import { sceneStore, useScene, type PetChange } from './sceneStore';

export const SLEEPY_MS = 10 * 60_000;
const ACTIVITY_CHECK_MS = 5_000;

export interface SceneHostProps {
  username: string;
  ready: boolean;
  localTasks: number;
  go: (path: string) => void;
  openSecretary: () => void;
}

function useSceneTop() {
  useEffect(() => {
    const place = () => {
      const bar = document.querySelector('header');
      const bottom = bar ? Math.ceil(bar.getBoundingClientRect().bottom) : 72;
      document.documentElement.style.setProperty('--scene-top', `${bottom + 8}px`);
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, []);
}

export function SceneHost({ username, ready, localTasks, go, openSecretary }: SceneHostProps) {
  const { today, pet, open } = useScene();
  const { pathname } = useLocation();
  const [error, setError] = useState('');
  const [mood, setMood] = useState<Mood>('hello');
  const [saying, setSaying] = useState('');
  const sayTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const moodTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const started = useRef(false);
  useSceneTop();

  const say = useCallback((text: string, ms = SAYING_MS) => {
    clearTimeout(sayTimer.current);
    setSaying(text);
    sayTimer.current = setTimeout(() => setSaying(''), ms);
  }, []);

  // The first load of this frame, once a brand is selected and the person is known.
  useEffect(() => {
    if (!ready || !username || started.current) return;
    started.current = true;
    void sceneStore.loadScene().then((scene) => {
      if (!scene) return;
      const date = localDate();
      if (!opensByItself(scene, readLocal(lastOpenKey(username)), readLocal(hiddenKey(username)), date)) return;
      writeLocal(lastOpenKey(username), date);
      sceneStore.openScene();
      for (const m of scene.moments) if (m.state === 'new') sceneStore.markMoment(m.id, 'shown').catch(() => {});
    });
  }, [ready, username]);

  // Moods reported by the rest of the front end.
  useEffect(() => {
    const onMood = (e: Event) => {
      const detail = (e as CustomEvent<{ mood?: Mood; ms?: number }>).detail;
      if (!detail?.mood) return;
      const ms = clampMoodMs(detail.ms ?? SAYING_MS);
      clearTimeout(moodTimer.current);
      setMood(detail.mood);
      moodTimer.current = setTimeout(() => setMood('hello'), ms);
      const line = MOOD_SAYINGS[detail.mood];
      if (line) say(line, ms);
    };
    window.addEventListener(PET_MOOD_EVENT, onMood);
    return () => window.removeEventListener(PET_MOOD_EVENT, onMood);
  }, [say]);

  // Sleepy after ten idle minutes; the next activity wakes it.
  useEffect(() => {
    let last = Date.now();
    let checked = 0;
    const active = () => {
      const now = Date.now();
      if (now - checked < ACTIVITY_CHECK_MS) return;
      checked = now;
      last = now;
      setMood((m) => (m === 'sleepy' ? 'hello' : m));
    };
    const timer = setInterval(() => {
      if (Date.now() - last >= SLEEPY_MS) setMood('sleepy');
    }, ACTIVITY_CHECK_MS);
    window.addEventListener('pointerdown', active, true);
    window.addEventListener('keydown', active, true);
    return () => {
      clearInterval(timer);
      window.removeEventListener('pointerdown', active, true);
      window.removeEventListener('keydown', active, true);
    };
  }, []);

  useEffect(() => () => (clearTimeout(sayTimer.current), clearTimeout(moodTimer.current)), []);

  // While the panel is open: a press outside the companion, or a typed character, closes it.
  useEffect(() => {
    if (!open || !today) return;
    const closeWithLine = () => {
      sceneStore.closeScene();
      say(closingLine(sceneStore.get().today ?? today));
    };
    const onPointer = (e: PointerEvent) => {
      if (e.target instanceof Element && e.target.closest('[data-scene]')) return;
      closeWithLine();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') return sceneStore.closeScene();
      if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) closeWithLine();
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open, today, say]);

  const change = (c: PetChange) => {
    setError('');
    sceneStore.updatePet(c).catch((e) => setError(errorText(e)));
  };
  const navigate = (route: string) => {
    sceneStore.closeScene();
    go(route);
  };

  return (
    <>
      {open && today && (
        <ScenePanel
          today={today}
          localTasks={localTasks}
          error={error}
          onClose={() => sceneStore.closeScene()}
          onGo={navigate}
          onMoment={(id, action, route) => {
            setError('');
            const marked = sceneStore.markMoment(id, action).catch((e) => setError(errorText(e)));
            if (route) {
              void marked;
              navigate(route);
            }
          }}
          onHideToday={() => {
            writeLocal(hiddenKey(username), localDate());
            sceneStore.closeScene();
          }}
          onOpenSecretary={() => {
            sceneStore.closeScene();
            openSecretary();
          }}
        />
      )}
      {pet && (
        <DeskCompanion
          pet={pet}
          pathname={pathname}
          mood={open ? 'hello' : mood}
          saying={open ? '' : saying}
          onPicture={() => {
            if (!today) return;
            if (open) sceneStore.closeScene();
            else sceneStore.openScene();
          }}
          onChange={change}
        />
      )}
    </>
  );
}
