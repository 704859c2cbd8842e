declare const __PELMORA_DEFAULT_SERVER__: string | undefined;

/** The cloud service's compiled-in default address (a build setting). */
export const DEFAULT_SERVER_URL: string =
  typeof __PELMORA_DEFAULT_SERVER__ === 'string' && __PELMORA_DEFAULT_SERVER__ !== ''
    ? __PELMORA_DEFAULT_SERVER__
    : 'https://pelmora.app';

/** The address every cloud command is sent to: the stored one when set, else the default. */
export function serverAddress(settings: { server_url?: unknown } | null | undefined): string {
  const url = settings?.server_url;
  return typeof url === 'string' && url !== '' ? url : DEFAULT_SERVER_URL;
}

export const PRODUCT_NAME = 'استودیوی پلمورا';
