import { createContext, useContext } from 'react';

/** The cloud service's state as the frame's top bar last heard it. */
export type CloudState = 'checking' | 'online' | 'offline' | 'signed_out';

/** Provided by the page frame; "checking" outside one. */
export const CloudStateContext = createContext<CloudState>('checking');

export const useCloudState = (): CloudState => useContext(CloudStateContext);
