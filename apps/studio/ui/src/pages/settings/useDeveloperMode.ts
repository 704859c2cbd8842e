// Whether the studio runs in developer mode: asked once of the native side; off until it answers,
// on any failure and after the component has gone.
import { useEffect, useState } from 'react';
import { callCommandUntyped } from '../../core/bridge';

export function useDeveloperMode(): { developer: boolean } {
  const [developer, setDeveloper] = useState(false);
  useEffect(() => {
    let alive = true;
    callCommandUntyped<{ developer?: unknown }>('studio_mode').then(
      (answer) => {
        if (alive) setDeveloper(answer?.developer === true);
      },
      () => {},
    );
    return () => {
      alive = false;
      setDeveloper(false);
    };
  }, []);
  return { developer };
}
