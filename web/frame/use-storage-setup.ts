import { useEffect, useRef, useState } from "react";
import { errorText } from "../base/error-text";
import { prepareVault } from "../files/file-repository";
import type { LocalSession } from "../store/types";
import { requiredPageStorage } from "../onboarding/page-storage";
import {
  frameDataKey,
  needsStorageLocation,
  readFrameSelection,
  readUnlessUnchanged,
  saveStorageLocation,
  storageSaveFailedMessage,
  type FrameSelection,
  type StorageMode,
} from "./frame-document";
import { pickStorageFolder } from "./pick-storage-folder";
import type { StorageSetupDialogProps } from "./storage-setup-dialog";

// The first-start storage dialog: shown while a signed-in account has no storage location, with
// the chosen mode, the folder picked or typed, and the message of a failed pick or save.

const storageLocationNeeded = readUnlessUnchanged(needsStorageLocation);

export function useStorageSetup(options: {
  checked: boolean;
  session: LocalSession | null;
  open: boolean;
  path: string;
  /** The session at the moment of a save. */
  currentSession: () => LocalSession | null;
  /** The selection read after the location was saved. */
  onSaved: (selection: FrameSelection) => void;
}): { visible: boolean; dialog: StorageSetupDialogProps } {
  const { checked, session, open, path, currentSession, onSaved } = options;
  const [visible, setVisible] = useState(false);
  const [mode, setMode] = useState<StorageMode>("recommended");
  const [customPath, setCustomPath] = useState("");
  const [message, setMessage] = useState("");
  const [picking, setPicking] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    setVisible(
      Boolean(checked && session && !open && storageLocationNeeded(requiredPageStorage(), frameDataKey(session))),
    );
  }, [checked, session, open, path]);

  const pickFolder = async () => {
    if (picking) return;
    setMode("custom");
    setMessage("");
    setPicking(true);
    try {
      const folder = await pickStorageFolder(customPath);
      if (folder && mounted.current) setCustomPath(folder);
    } catch (error) {
      if (mounted.current) setMessage(errorText(error, "Ordnerauswahl konnte nicht geöffnet werden."));
    } finally {
      if (mounted.current) setPicking(false);
    }
  };

  const submit = async () => {
    const current = currentSession();
    if (!current) return;
    setMessage("");
    try {
      await saveStorageLocation(requiredPageStorage(), frameDataKey(current), mode, customPath, prepareVault);
      if (!mounted.current) return;
      setVisible(false);
      // With nothing stored the pickers showed the demo document; now they show what was written.
      onSaved(readFrameSelection(requiredPageStorage(), frameDataKey(current)));
    } catch (error) {
      if (mounted.current) setMessage(errorText(error, storageSaveFailedMessage));
    }
  };

  return {
    visible,
    dialog: {
      mode,
      customPath,
      message,
      onModeChange: (next: StorageMode) => {
        setMode(next);
        setMessage("");
      },
      onPathChange: setCustomPath,
      onPickFolder: () => void pickFolder(),
      picking,
      onSubmit: () => void submit(),
    },
  };
}
