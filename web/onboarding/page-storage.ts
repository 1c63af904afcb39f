import { pageStorage } from "../store/data-store";

// The start page, the account page and the frame read and write the page's storage directly:
// where there is none, this throws, as reading `window.localStorage` does, and each caller's
// catch handles it as before.

export const pageStorageMissingMessage = "Der lokale Speicher dieses Fensters ist nicht erreichbar.";

/** The page's storage; throws where the page has none. */
export function requiredPageStorage(): Storage {
  const storage = pageStorage();
  if (!storage) throw new Error(pageStorageMissingMessage);
  return storage;
}
