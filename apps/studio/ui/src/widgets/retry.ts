import { createContext, useContext } from 'react';

/** Mounts the current page anew; provided by the page frame. */
export const RetryContext = createContext<(() => void) | null>(null);

export const useRetry = () => useContext(RetryContext);
