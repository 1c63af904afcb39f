// Stored outcomes of the guided tours and the window events between the tours, the account
// page and the workspace views. Both keys begin with "zantor-", so the storage mirror keeps them.
import {
  dispatchWindowEvent,
  setupTourStatusEvent,
  startContextualTourEvent,
  startSetupTourEvent,
} from "../accounting/window-events";

export type TourArea = "sales" | "receipts" | "statements";

export type TourStatus = "dismissed" | "completed";

/** The stored outcome of a tour; only the presence of its key is ever tested. */
export interface TourState {
  status: TourStatus;
  updatedAt: string;
}

export type TourStorage = Pick<Storage, "getItem" | "setItem">;

export const tourAreas: readonly TourArea[] = ["sales", "receipts", "statements"];

export function setupTourStorageKey(accountId: string): string {
  return `zantor-setup-tour-v1:${accountId}`;
}

export function contextualTourStorageKey(accountId: string, area: TourArea): string {
  return `zantor-contextual-tour-v1:${accountId}:${area}`;
}

export function isTourArea(value: unknown): value is TourArea {
  return typeof value === "string" && (tourAreas as readonly string[]).includes(value);
}

/** True when any value is stored under the key, false when none is, null when reading fails. */
export function hasStoredTourState(storage: TourStorage | null | undefined, key: string): boolean | null {
  try {
    if (!storage) return null;
    return storage.getItem(key) !== null;
  } catch {
    return null;
  }
}

/** Writes {status, updatedAt}; answers false when the storage refused the write. */
export function writeTourState(
  storage: TourStorage | null | undefined,
  key: string,
  status: TourStatus,
  now: Date = new Date(),
): boolean {
  const state: TourState = { status, updatedAt: now.toISOString() };
  try {
    if (!storage) return false;
    storage.setItem(key, JSON.stringify(state));
    return true;
  } catch {
    return false;
  }
}

/** The setup tour should invite: nothing stored for the account, or the storage cannot be read. */
export function setupTourShouldInvite(storage: TourStorage | null | undefined, accountId: string): boolean {
  return hasStoredTourState(storage, setupTourStorageKey(accountId)) !== true;
}

/**
 * A contextual tour invites only when its area has no stored outcome and the setup tour has one;
 * storage that cannot be read prevents the invitation.
 */
export function contextualTourShouldInvite(
  storage: TourStorage | null | undefined,
  accountId: string,
  area: TourArea,
): boolean {
  const own = hasStoredTourState(storage, contextualTourStorageKey(accountId, area));
  const setup = hasStoredTourState(storage, setupTourStorageKey(accountId));
  return own === false && setup === true;
}

export function dispatchStartSetupTour(): void {
  dispatchWindowEvent(startSetupTourEvent, null);
}

export function dispatchSetupTourStatus(status: TourStatus): void {
  dispatchWindowEvent(setupTourStatusEvent, { status });
}

export function dispatchStartContextualTour(area: TourArea): void {
  dispatchWindowEvent(startContextualTourEvent, { area });
}
