import { callDesktopCommand, isDesktopShell } from "../store/desktop-bridge";

// The folder picker of the first-start storage dialog: the shell's native folder dialog in the
// desktop, the browser's directory picker elsewhere.

export const folderDialogTitle = "ZANTOR-Datenordner auswählen";
export const noBrowserFolderPickerMessage =
  "Ordnerauswahl ist im normalen Browser nicht verfügbar. In der Desktop-App öffnet sich hier der echte Ordnerdialog.";

type DirectoryPickerWindow = Window & { showDirectoryPicker?: () => Promise<{ name?: string }> };

/**
 * The chosen folder as display text, or null when the user cancels. The desktop's dialog starts
 * in `suggested` (the folder chosen before), else in its nearest existing parent or the home
 * folder. Rejects with a German text.
 */
export async function pickStorageFolder(suggested = ""): Promise<string | null> {
  if (isDesktopShell()) {
    const answer = await callDesktopCommand("plugin:dialog|open", {
      directory: true,
      multiple: false,
      title: folderDialogTitle,
      ...(suggested.startsWith("/") ? { defaultPath: suggested } : {}),
    });
    return typeof answer === "string" && answer !== "" ? answer : null;
  }
  const picker = typeof window === "undefined" ? undefined : (window as DirectoryPickerWindow).showDirectoryPicker;
  if (typeof picker !== "function") throw new Error(noBrowserFolderPickerMessage);
  const handle = await picker.call(window);
  const name = typeof handle?.name === "string" ? handle.name.trim() : "";
  return `Browser-Ordner: ${name || "ausgewählter Browser-Ordner"}`;
}
