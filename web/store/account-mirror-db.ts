import type { AccountMirrorRecord } from "./types";

// The browser database that keeps a copy of the local accounts: "melkar-local-accounts",
// store "snapshots", one record "current". Every step is bounded in time.

export const accountMirrorDatabaseName = "melkar-local-accounts";
export const accountMirrorStoreName = "snapshots";
export const accountMirrorRecordId = "current";
export const accountMirrorStepLimitMs = 1200;

/** Fails with "Local account mirror timed out." when the step is not done in time (it is not cancelled). */
export function withTimeLimit<T>(step: Promise<T>, milliseconds: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Local account mirror timed out.")), milliseconds);
    step.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

function defaultFactory(): IDBFactory | undefined {
  return typeof indexedDB === "undefined" ? undefined : indexedDB;
}

export function openAccountMirrorDatabase(factory: IDBFactory | undefined = defaultFactory()): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    if (!factory) {
      reject(new Error("IndexedDB is not available."));
      return;
    }
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(accountMirrorDatabaseName, 1);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(accountMirrorStoreName)) {
        database.createObjectStore(accountMirrorStoreName, { keyPath: "id" });
      }
    };
    request.onblocked = () => reject(new Error("IndexedDB is blocked."));
    request.onerror = () => reject(request.error ?? new Error("IndexedDB open failed."));
    request.onsuccess = () => resolve(request.result);
  });
}

async function openBounded(factory: IDBFactory | undefined): Promise<IDBDatabase> {
  const opening = openAccountMirrorDatabase(factory);
  try {
    return await withTimeLimit(opening, accountMirrorStepLimitMs);
  } catch (error) {
    // A late open must not keep a connection around.
    opening.then((database) => database.close()).catch(() => undefined);
    throw error;
  }
}

export async function putAccountMirrorRecord(record: AccountMirrorRecord, factory?: IDBFactory): Promise<void> {
  const database = await openBounded(factory ?? defaultFactory());
  try {
    const step = new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(accountMirrorStoreName, "readwrite");
      transaction.objectStore(accountMirrorStoreName).put(record);
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB write failed."));
      transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB write aborted."));
    });
    await withTimeLimit(step, accountMirrorStepLimitMs);
  } finally {
    database.close();
  }
}

export async function getAccountMirrorRecord(factory?: IDBFactory): Promise<unknown> {
  const database = await openBounded(factory ?? defaultFactory());
  try {
    const step = new Promise<unknown>((resolve, reject) => {
      const transaction = database.transaction(accountMirrorStoreName, "readonly");
      const request = transaction.objectStore(accountMirrorStoreName).get(accountMirrorRecordId);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error ?? new Error("IndexedDB read failed."));
    });
    return await withTimeLimit(step, accountMirrorStepLimitMs);
  } finally {
    database.close();
  }
}
