// An in-memory key-value storage with the browser's Storage behaviour, for logic tests.

export class MemoryStorage implements Storage {
  // A private field: the entries are the storage's only enumerable keys, as in Web Storage.
  readonly #map = new Map<string, string>();
  /** The keys in order, made again after a key came or went (a loop over `key(index)` stays linear). */
  #keys: string[] | null = null;
  #writes = 0;
  [name: string]: unknown;

  get length(): number {
    return this.#map.size;
  }

  key(index: number): string | null {
    this.#keys ??= [...this.#map.keys()];
    return this.#keys[index] ?? null;
  }

  /** Counts every write; while it stands, no entry has changed (cheaper to ask than comparing a long text). */
  get writeCount(): number {
    return this.#writes;
  }

  getItem(key: string): string | null {
    return this.#map.has(String(key)) ? (this.#map.get(String(key)) as string) : null;
  }

  setItem(key: string, value: string): void {
    this.#writes += 1;
    if (!this.#map.has(String(key))) this.#keys = null;
    this.#map.set(String(key), String(value));
  }

  removeItem(key: string): void {
    this.#writes += 1;
    if (this.#map.delete(String(key))) this.#keys = null;
  }

  clear(): void {
    this.#writes += 1;
    this.#keys = null;
    this.#map.clear();
  }

  /** The entries in key order. */
  entries(): IterableIterator<[string, string]> {
    return this.#map.entries();
  }
}
