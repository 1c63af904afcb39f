import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { invoicingBusinessIds, removeInvoicingData } from "../invoicing/store";
import { accountDataStorageKey } from "../store/accounts";
import { listBusinesses, normalizeWorkspaceData, notifyBusinessSelectionChanged } from "../store/businesses";
import { logoReadFailedMessage, prepareLogo } from "../files/logo-images";
import { defaultDataStorageKey, readStoredAppData, writeStoredAppData } from "../store/data-store";
import type { Business, CompanyProfile, LocalSession, StoredAppDataResult, WorkspaceData } from "../store/types";
import {
  addBusinessToDocument,
  addedMessageSuffix,
  businessFormDefaults,
  defaultBusinessName,
  deleteBusinessFromDocument,
  deleteConfirmationText,
  deletedMessageSuffix,
  documentForChange,
  editFormFromBusiness,
  nameMissingMessage,
  saveBusinessInDocument,
  savedMessageSuffix,
  sectionDocumentFrom,
  writeFailedMessage,
  type SectionDocument,
} from "./business-form-model";
import { demoWorkspaceData } from "../store/demo-data";
import { errorText } from "../base/error-text";
import { requiredPageStorage } from "./page-storage";

// The businesses of the account page: the loaded document, the selected business and its edit
// form, the add form, the message line, and saving, deleting and adding a business.

const logoNotImageMessage = "Bitte eine Bilddatei (zum Beispiel PNG, JPG oder WebP) als Logo wählen.";

function readDataKey(key: string): StoredAppDataResult {
  try {
    return readStoredAppData(requiredPageStorage(), key);
  } catch (error) {
    return {
      error: `Lokale Daten konnten nicht gelesen werden${errorText(error) ? `: ${errorText(error)}` : "."}`,
    };
  }
}

function placeholderBusiness(): Business {
  return { ...businessFormDefaults, id: "", name: defaultBusinessName } as Business;
}

export function useBusinessSection(session: LocalSession | null) {
  const dataKey = session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
  const [section, setSection] = useState<SectionDocument | null>(null);
  const [selectedId, setSelectedId] = useState("");
  const [editForm, setEditForm] = useState<Business | null>(null);
  const [addForm, setAddForm] = useState<CompanyProfile>(() => ({ ...businessFormDefaults }));
  const [addOpen, setAddOpen] = useState(false);
  const [message, setMessage] = useState("");
  const selectedRef = useRef("");
  selectedRef.current = selectedId;
  const editIdRef = useRef<string | null>(null);
  editIdRef.current = editForm ? editForm.id : null;

  // Loading: on mount and whenever the data key changes.
  useEffect(() => {
    const loaded = sectionDocumentFrom(readDataKey(dataKey), demoWorkspaceData);
    const businesses = listBusinesses(loaded.data);
    const selected = businesses.find((business) => business.id === selectedRef.current) ?? businesses[0];
    const edited = businesses.find((business) => business.id === editIdRef.current) ?? businesses[0];
    setSection(loaded);
    setSelectedId(selected?.id ?? "");
    setEditForm(edited ? editFormFromBusiness(edited) : null);
    setMessage(loaded.notice);
  }, [dataKey]);

  const businesses = section ? listBusinesses(section.data) : [];
  const signedIn = Boolean(session);

  const commitBusinessData = useCallback(
    (next: WorkspaceData, selectId: string): boolean => {
      const normalized = normalizeWorkspaceData(next);
      try {
        writeStoredAppData(requiredPageStorage(), normalized, dataKey);
      } catch (error) {
        const reason = errorText(error);
        setMessage(`${writeFailedMessage}${reason ? `: ${reason}` : "."} Deine Eingaben bleiben erhalten.`);
        return false;
      }
      const list = listBusinesses(normalized);
      const selected = list.find((business) => business.id === selectId) ?? list[0];
      setSection({ data: normalized, source: "stored", notice: "" });
      setSelectedId(selected?.id ?? "");
      setEditForm(selected ? editFormFromBusiness(selected) : null);
      notifyBusinessSelectionChanged();
      return true;
    },
    [dataKey],
  );

  const baseForChange = (): WorkspaceData | null => {
    if (!section) return null;
    const base = documentForChange(readDataKey(dataKey), section, demoWorkspaceData);
    if ("error" in base) {
      setMessage(base.error);
      return null;
    }
    return base.data;
  };

  const selectBusiness = (business: Business) => {
    setSelectedId(business.id);
    setEditForm(editFormFromBusiness(business));
    setMessage("");
  };

  const setEditField = (field: keyof CompanyProfile, value: string) => {
    setEditForm((current) => ({
      ...(current ?? (businesses[0] ? editFormFromBusiness(businesses[0]) : placeholderBusiness())),
      [field]: value,
    }));
  };

  const setAddField = (field: keyof CompanyProfile, value: string) => {
    setAddForm((current) => ({ ...current, [field]: value }));
  };

  async function chooseLogo(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    if (!file.type.startsWith("image/")) {
      setMessage(logoNotImageMessage);
      return;
    }
    const formId = editIdRef.current;
    try {
      const logoDataUrl = await prepareLogo(file);
      setEditForm((current) =>
        current && current.id === formId ? { ...current, logoDataUrl, logoFileName: file.name } : current,
      );
    } catch (error) {
      // A logo that cannot be prepared leaves the form as it is, and says why.
      setMessage(errorText(error, logoReadFailedMessage));
    }
  }

  const saveBusiness = () => {
    if (!section || !editForm || !signedIn) return;
    setMessage("");
    const base = baseForChange();
    if (!base) return;
    const change = saveBusinessInDocument(base, editForm);
    if (change.error !== undefined) {
      setMessage(change.error);
      return;
    }
    if (commitBusinessData(change.data, change.business.id)) setMessage(`${change.business.name}${savedMessageSuffix}`);
  };

  const deleteBusiness = () => {
    if (!section || !editForm || !signedIn) return;
    const business = businesses.find((entry) => entry.id === editForm.id);
    const name = business?.name ?? editForm.name ?? "";
    if (!window.confirm(deleteConfirmationText(name))) return;
    setMessage("");
    const base = baseForChange();
    if (!base) return;
    const change = deleteBusinessFromDocument(base, editForm.id);
    if (change.error !== undefined) {
      setMessage(change.error);
      return;
    }
    // The document is written first: a refused write keeps the business with its invoicing data.
    if (!commitBusinessData(change.data, "")) return;
    try {
      removeInvoicingData(requiredPageStorage(), change.business.id);
    } catch (error) {
      console.warn("Office-Daten des gelöschten Betriebs konnten nicht entfernt werden:", error);
    }
    setMessage(`${change.business.name}${deletedMessageSuffix}`);
  };

  const addNewBusiness = () => {
    if (!section || !signedIn) return;
    if (!String(addForm.name ?? "").trim()) {
      setMessage(nameMissingMessage);
      return;
    }
    setMessage("");
    const base = baseForChange();
    if (!base) return;
    // Payment suggestions and backups of a deleted business stay; a new one never takes its id.
    const change = addBusinessToDocument(base, addForm, invoicingBusinessIds(requiredPageStorage()));
    if (change.error !== undefined) {
      setMessage(change.error);
      return;
    }
    if (!commitBusinessData(change.data, change.business.id)) return;
    setAddForm({ ...businessFormDefaults });
    setAddOpen(false);
    setMessage(`${change.business.name}${addedMessageSuffix}`);
  };

  return {
    businesses,
    signedIn,
    selectedId,
    editForm,
    addForm,
    addOpen,
    setAddOpen,
    message,
    setMessage,
    selectBusiness,
    setEditField,
    setAddField,
    chooseLogo,
    saveBusiness,
    deleteBusiness,
    addNewBusiness,
  };
}

export type BusinessSection = ReturnType<typeof useBusinessSection>;
