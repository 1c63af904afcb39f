// German notices about the stored data (a document set aside, a damaged desktop copy) that the
// page shows once, whichever part of it found the problem.

/** Where the desktop host leaves its German refusal of the provider settings file for the page. */
export const providerSettingsNoticeKey = "zantor-provider-settings-notice";

/** The desktop host's refusal of the provider settings file, when it left one. */
export function providerSettingsNotice(storage: Pick<Storage, "getItem"> | undefined): string | null {
  try {
    const text = storage?.getItem(providerSettingsNoticeKey)?.trim();
    return text ? text : null;
  } catch {
    return null;
  }
}

type Listener = (notices: readonly string[]) => void;

let notices: string[] = [];
const listeners = new Set<Listener>();

export function publishStorageNotice(text: string): void {
  if (notices.includes(text)) return;
  notices = [...notices, text];
  for (const listener of listeners) listener(notices);
}

export function dismissStorageNotice(text: string): void {
  notices = notices.filter((entry) => entry !== text);
  for (const listener of listeners) listener(notices);
}

export function subscribeStorageNotices(listener: Listener): () => void {
  listeners.add(listener);
  listener(notices);
  return () => {
    listeners.delete(listener);
  };
}

export function currentStorageNotices(): readonly string[] {
  return notices;
}
