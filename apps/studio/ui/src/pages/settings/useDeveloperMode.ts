// Whether the studio runs in developer mode: asked once of the native side; off until it answers,
// on any failure and after the component has gone.
import { useEffect, useState } from 'react';
import { callCommand } from '../../core/bridge';

export function useDeveloperMode(): { developer: boolean } {
  const [developer, setDeveloper] = useState(false);
  useEffect(() => {
    let alive = true;
    callCommand('studio_mode').then(
      (answer) => {
        if (alive) setDeveloper(typeof answer === 'object' && answer !== null && 'developer' in answer && answer.developer === true);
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
