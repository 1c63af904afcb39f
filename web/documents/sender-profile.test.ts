import { describe, expect, it } from "vitest";
import { demoWorkspaceData } from "../store/demo-data";
import { accountDataStorageKey, accountsStorageKey, localSessionStorageKey } from "../store/accounts";
import { defaultDataStorageKey, type KeyValueStorage } from "../store/data-store";
import type { Business, CompanyProfile, WorkspaceData } from "../store/types";
import { loadSenderProfile, senderProfileForBusiness, senderProfileFromCompany } from "./sender-profile";

function memoryStorage(entries: Record<string, string> = {}): KeyValueStorage & { values: Map<string, string> } {
  const values = new Map(Object.entries(entries));
  return {
    values,
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
}

const mainCompany: CompanyProfile = {
  name: "Hauptbetrieb GmbH",
  ownerName: "",
  contactEmail: "info@haupt.example",
  country: "DE",
  businessType: "Handel",
  filingFrequency: "monatlich",
  street: "Marktplatz 1",
  iban: "DE02 1203 0000 0000 2020 51",
  taxAdvisorName: "Kanzlei Nord",
};

const cafe: Business = {
  ...mainCompany,
  id: "business-cafe-wien",
  name: "Café Wien OG",
  country: "AT",
  vatId: "ATU12345678",
  iban: "AT611904300234573201",
};

function documentWith(businesses?: Business[]): WorkspaceData {
  return { ...demoWorkspaceData, company: mainCompany, businesses } as WorkspaceData;
}

describe("senderProfileFromCompany", () => {
  it("copies the profile fields unchanged and takes the contact e-mail", () => {
    expect(senderProfileFromCompany(mainCompany)).toEqual({
      name: "Hauptbetrieb GmbH",
      ownerName: "",
      email: "info@haupt.example",
      country: "DE",
      street: "Marktplatz 1",
      iban: "DE02 1203 0000 0000 2020 51",
    });
  });
});

describe("senderProfileForBusiness", () => {
  const data = documentWith([{ ...mainCompany, id: "business-default" }, cafe]);

  it("issues a business's documents with its own identity", () => {
    expect(senderProfileForBusiness(data, "business-cafe-wien")).toMatchObject({
      name: "Café Wien OG",
      country: "AT",
      vatId: "ATU12345678",
      iban: "AT611904300234573201",
      accountBusinessName: "Café Wien OG",
    });
  });

  it.each([undefined, "business-default", "all-businesses", "business-gone"])(
    "falls back to the main business for %s",
    (businessId) => {
      const sender = senderProfileForBusiness(data, businessId);
      expect(sender.name).toBe("Hauptbetrieb GmbH");
      expect(sender).not.toHaveProperty("accountBusinessName");
    },
  );
});

describe("loadSenderProfile", () => {
  it("uses the demo document when nothing is stored and no one is signed in", () => {
    expect(loadSenderProfile(memoryStorage())).toEqual(senderProfileFromCompany(demoWorkspaceData.company));
  });

  it("reads the signed-in account's document and the given business", () => {
    const account = {
      id: "local-anna-1",
      email: "anna@example.org",
      displayName: "Anna",
      passwordHash: "x",
      createdAt: "2026-01-01T00:00:00.000Z",
    };
    const storage = memoryStorage({
      [accountsStorageKey]: JSON.stringify([account]),
      [localSessionStorageKey]: JSON.stringify({
        userId: account.id,
        email: account.email,
        displayName: "Anna",
        signedInAt: "2026-01-01T00:00:00.000Z",
      }),
      [accountDataStorageKey(account.id)]: JSON.stringify(documentWith([cafe])),
      [defaultDataStorageKey]: JSON.stringify({ ...demoWorkspaceData, company: { ...mainCompany, name: "Fremd" } }),
    });
    expect(loadSenderProfile(storage).name).toBe("Hauptbetrieb GmbH");
    expect(loadSenderProfile(storage, "business-cafe-wien").name).toBe("Café Wien OG");
  });

  it("takes the demo document when the stored one is unreadable", () => {
    const storage = memoryStorage({ [defaultDataStorageKey]: "{kaputt" });
    expect(loadSenderProfile(storage).name).toBe(demoWorkspaceData.company.name);
    expect(storage.values.has(defaultDataStorageKey)).toBe(false);
  });
});
