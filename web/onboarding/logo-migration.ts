import { migrateLogosToVault } from "../files/logo-images";
import { accountDataKeyPrefix } from "../store/accounts";
import { defaultDataStorageKey, readSharedAppData, writeStoredAppData } from "../store/data-store";
import { isPartKey } from "../store/stored-parts";
import type { WorkspaceData } from "../store/types";

// Moves oversized logo images of every stored data document into the local document store.

type ScannableStorage = Pick<Storage, "length" | "key" | "getItem" | "setItem" | "removeItem">;

/** The data document keys of the storage, invoicing stores excluded, in storage order. */
export function storedDataDocumentKeys(storage: ScannableStorage): string[] {
  const keys: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key === null || key.includes(":quorvel") || isPartKey(key)) continue;
    if (
      key === defaultDataStorageKey ||
      key.startsWith(`${defaultDataStorageKey}:`) ||
      key.startsWith(accountDataKeyPrefix)
    ) {
      keys.push(key);
    }
  }
  return keys;
}

/**
 * Documents are rewritten only when a logo really moved, and then keep every logo whose move
 * failed: nothing is lost where no store exists or the store refused the file.
 */
export async function migrateStoredLogos(
  storage: ScannableStorage,
  migrate: (data: WorkspaceData) => Promise<WorkspaceData | null> = migrateLogosToVault,
): Promise<void> {
  const keys = storedDataDocumentKeys(storage);
  for (const key of keys) {
    try {
      const text = storage.getItem(key);
      const { data } = readSharedAppData(storage, key);
      if (!data || typeof data !== "object") continue;
      const migrated = await migrate(data as WorkspaceData);
      // Laid onto what another view stored while the logos were moved, never over it.
      if (migrated)
        writeStoredAppData(storage, migrated, key, { keepOversizedLogos: true, base: { text, document: data } });
    } catch (error) {
      console.warn("Logo-Umzug fehlgeschlagen:", error);
    }
  }
}
