// Records of the frame's, the catalogue's and the setup pages' commands, for their tests.
import type { OnboardingProgress } from '../core/commands.gen';

/** The welcome questions with nothing to offer: the frame sends nobody to the welcome page. */
export const noOnboarding: OnboardingProgress = { total: 0, answered: 0, skipped: 0, open: 0, offer: false, questions: [] };
