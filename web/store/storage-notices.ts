// German notices about the stored data (a document set aside, a damaged desktop copy) that the
// page shows once, whichever part of it found the problem.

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
