import { createContext, useContext } from 'react';

/** The cloud service's state as the frame's top bar last heard it. */
export type CloudState = 'checking' | 'online' | 'offline' | 'signed_out';

/** Provided by the page frame; "checking" outside one. */
export const CloudStateContext = createContext<CloudState>('checking');

export const useCloudState = (): CloudState => useContext(CloudStateContext);

/** How many answers of the cloud's state the frame has heard, a repeated one too: a page that
 * waits for the cloud to answer again reads each new one. 0 outside a frame. */
export const CloudAnswersContext = createContext(0);

export const useCloudAnswers = (): number => useContext(CloudAnswersContext);
