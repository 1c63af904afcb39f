import { FolderOpen } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { getVaultRoot, isDesktopApp, openVaultFolder } from "../files/file-repository";
import { errorText } from "../base/error-text";

// The root of the store folder on the account page, shown only in the desktop window.

const noVaultRootMessage =
  "Noch kein Hauptordner eingerichtet. Bitte auf dem Startbildschirm den ZANTOR-Dateiordner auswählen.";
const vaultOpenFailedPrefix = "Dateiordner konnte nicht geöffnet werden: ";
const vaultUnreachableMessage = "Der gespeicherte Ordner ist nicht erreichbar.";

function readVaultRoot(): string | undefined {
  try {
    return getVaultRoot();
  } catch {
    return undefined;
  }
}

export function VaultFolderPanel() {
  const [desktop, setDesktop] = useState(false);
  const [root, setRoot] = useState<string | undefined>(undefined);
  const [message, setMessage] = useState("");
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const inDesktop = isDesktopApp();
    setDesktop(inDesktop);
    if (inDesktop) setRoot(readVaultRoot());
    return () => {
      mounted.current = false;
    };
  }, []);

  if (!desktop) return null;

  const openFolder = async () => {
    setMessage("");
    const current = readVaultRoot();
    setRoot(current);
    if (!current) {
      setMessage(noVaultRootMessage);
      return;
    }
    try {
      const opened = await openVaultFolder();
      if (mounted.current && !opened) setMessage(noVaultRootMessage);
    } catch (error) {
      if (mounted.current) setMessage(`${vaultOpenFailedPrefix}${errorText(error, vaultUnreachableMessage)}`);
    }
  };

  return (
    <section className="rounded-3xl border border-line bg-white p-5 shadow-soft" aria-labelledby="vault-folder-title">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Lokaler Dateiordner</p>
      <h2 id="vault-folder-title" className="mt-1 text-lg font-bold text-ink">
        Hauptordner der Betriebsablage
      </h2>
      <p className="mt-1 text-sm text-slate-600">
        Das ist der Startordner der lokalen ZANTOR-Ablage. Darunter legt die App die Dateien pro Betrieb, Jahr und Monat
        ab: Belege, Eingangsordner, verarbeitete Dateien, Kontoauszüge, Logos und Office-Dokumente. Es wird nichts
        automatisch in eine Cloud hochgeladen.
      </p>
      {root ? (
        <p
          data-vault-root
          className="mt-3 break-all rounded-2xl border border-line bg-paper px-4 py-3 font-mono text-sm text-ink"
        >
          {root}
        </p>
      ) : null}
      <button
        type="button"
        onClick={() => void openFolder()}
        className="mt-4 inline-flex items-center gap-2 rounded-full border border-line px-4 py-2 text-sm font-bold text-ink hover:bg-slate-50"
      >
        <FolderOpen className="h-4 w-4" aria-hidden="true" />
        Dateiordner öffnen
      </button>
      {message ? (
        <p role="status" className="mt-3 text-sm font-semibold text-slate-700">
          {message}
        </p>
      ) : null}
    </section>
  );
}
