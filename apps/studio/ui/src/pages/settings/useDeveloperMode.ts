// Whether the studio runs in developer mode: asked once of the native side; off until it answers
// and on any failure.
import { callCommand } from '../../core/bridge';
import { useLoad } from '../../core/useLoad';

export function useDeveloperMode(): { developer: boolean } {
  const mode = useLoad(() => callCommand('studio_mode'), []);
  const answer: unknown = mode.value;
  const developer = typeof answer === 'object' && answer !== null && 'developer' in answer && answer.developer === true;
  return { developer };
}
