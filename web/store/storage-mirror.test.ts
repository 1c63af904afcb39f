import { describe, expect, it } from "vitest";
import { MemoryStorage } from "./memory-storage";
import { MirroredPageStorage } from "./snapshot-mirror";
import { withNamedEntries } from "./storage-mirror";

describe("the page storage in memory", () => {
  it("enumerates, reads and writes its entries like Web Storage, and nothing else", () => {
    const backing = new MemoryStorage();
    const memory = new MirroredPageStorage(backing, MemoryStorage.prototype, () => undefined);
    const page = withNamedEntries(memory);
    page.setItem("melkar-data-v1", "{}");
    (page as unknown as Record<string, string>)["zantor-a"] = "1";
    expect(Object.keys(page)).toEqual(["melkar-data-v1", "zantor-a"]);
    expect({ ...page }).toEqual({ "melkar-data-v1": "{}", "zantor-a": "1" });
    expect(Object.keys(new MemoryStorage())).toEqual([]);
    expect("zantor-a" in page).toBe(true);
    delete (page as unknown as Record<string, string>)["zantor-a"];
    expect(Object.keys(page)).toEqual(["melkar-data-v1"]);
    expect(page.length).toBe(1);
    expect(typeof page.getItem).toBe("function");
  });
});
