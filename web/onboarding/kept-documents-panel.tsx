import { Archive, Download, Upload } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { saveTextDownload } from "../documents/file-handoff";
import { callDesktopCommand, isDesktopShell } from "../store/desktop-bridge";
import { accountDataStorageKey } from "../store/accounts";
import {
  accountExtract,
  extractEmptyMessage,
  keptFileName,
  keptSignedOutMessage,
  listAccountKeptDocuments,
  type KeptDocument,
} from "../store/kept-documents";
import { accountFromFile, olderCopyNotice, restoreAccount } from "../invoicing/account-copy";
import { storedSessionUserId } from "../store/page-account";
import type { LocalSession } from "../store/types";
import { errorText } from "../base/error-text";
import { requiredPageStorage } from "./page-storage";

// The account page's "Beiseitegelegte Datenstände" of the signed-in account: its own stored texts
// kept aside (unreadable, or replaced by a restore) can be saved as files, of the desktop
// program's storage files (which hold every account) only the account's extract, and an account
// copy, a saved document or a storage snapshot can be restored as the account's state. Signed
// out, nothing is offered.

const dateFormat = new Intl.DateTimeFormat("de-DE", { dateStyle: "medium", timeStyle: "short" });
const numberFormat = new Intl.NumberFormat("de-DE");

function readKept(userId: string): KeptDocument[] {
  try {
    return listAccountKeptDocuments(requiredPageStorage(), userId);
  } catch {
    return [];
  }
}

/** Journals hold records of every account in their own form: never offered. */
const isOfferedFile = (name: string) => !name.endsWith(".journal");

/** Throws when the page's account is no longer the one signed in (another tab changed it). */
function checkStillSignedIn(userId: string): void {
  if (storedSessionUserId(requiredPageStorage()) !== userId) throw new Error(keptSignedOutMessage);
}

interface KeptFile {
  name: string;
  size: number;
  modifiedAt: number;
}

export function KeptDocumentsPanel({ session }: { session: LocalSession | null }) {
  const [kept, setKept] = useState<KeptDocument[]>([]);
  const [files, setFiles] = useState<KeptFile[]>([]);
  const [message, setMessage] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const userId = session?.userId ?? null;

  useEffect(() => {
    setKept([]);
    setFiles([]);
    if (!userId) return;
    setKept(readKept(userId));
    if (!isDesktopShell()) return;
    let alive = true;
    callDesktopCommand("list_kept_storage_files", {})
      .then((list) => {
        if (alive && Array.isArray(list)) setFiles((list as KeptFile[]).filter((file) => isOfferedFile(file.name)));
      })
      .catch((error: unknown) => {
        if (alive) setMessage(`Beiseitegelegte Dateien konnten nicht gelesen werden: ${errorText(error)}`);
      });
    return () => {
      alive = false;
    };
  }, [userId]);

  if (!userId) {
    return (
      <section
        className="rounded-3xl border border-line bg-white p-6 shadow-soft"
        aria-labelledby="kept-documents-title"
      >
        <div className="flex items-center gap-2">
          <Archive className="h-5 w-5 text-basil" aria-hidden="true" />
          <h2 id="kept-documents-title" className="text-xl font-bold text-ink">
            Beiseitegelegte Datenstände
          </h2>
        </div>
        <p className="mt-2 max-w-3xl text-sm text-slate-600">{keptSignedOutMessage}</p>
      </section>
    );
  }

  const saveFile = async (file: KeptFile) => {
    setMessage("");
    try {
      checkStillSignedIn(userId);
      const answer = await callDesktopCommand("read_kept_storage_file", { name: file.name });
      const bytes = answer instanceof Uint8Array ? answer : Uint8Array.from(answer);
      const extract = accountExtract(new TextDecoder().decode(bytes), userId);
      if (extract === null) return setMessage(extractEmptyMessage);
      const path = await saveTextDownload(`${file.name}.konto-auszug.json`, extract, "application/json;charset=utf-8", {
        reveal: false,
      });
      if (path === null) setMessage("Die Datei konnte nicht gespeichert werden.");
      else setMessage(path ? `Gespeichert unter ${path}.` : "Die Datei wurde heruntergeladen.");
    } catch (error) {
      setMessage(errorText(error));
    }
  };

  const save = async (entry: KeptDocument) => {
    setMessage("");
    try {
      checkStillSignedIn(userId);
    } catch (error) {
      return setMessage(errorText(error));
    }
    const text = requiredPageStorage().getItem(entry.copyKey);
    if (text === null) return setKept(readKept(userId));
    const path = await saveTextDownload(keptFileName(entry), text, "application/json;charset=utf-8", { reveal: false });
    if (path === null) setMessage("Die Datei konnte nicht gespeichert werden.");
    else setMessage(path ? `Gespeichert unter ${path}.` : "Die Datei wurde heruntergeladen.");
  };

  const restore = async (file: File) => {
    setMessage("");
    try {
      checkStillSignedIn(userId);
      const key = accountDataStorageKey(userId);
      const restored = accountFromFile(await file.text(), key);
      const older = restored.invoicing === null ? ` ${olderCopyNotice}` : "";
      const ok = window.confirm(
        `Datenstand aus „${file.name}“ wiederherstellen?${older} Der bisherige Datenstand dieses Kontos wird nicht gelöscht, sondern hier beiseitegelegt.`,
      );
      if (!ok) return;
      checkStillSignedIn(userId);
      restoreAccount(requiredPageStorage(), key, restored);
      setKept(readKept(userId));
      setMessage(
        `Der Datenstand aus „${file.name}“ wurde wiederhergestellt${restored.invoicing === null ? "" : ", mit den Rechnungsdaten aller Betriebe"}.${older} Der bisherige liegt in der Liste oben.`,
      );
    } catch (error) {
      setMessage(errorText(error));
    }
  };

  return (
    <section className="rounded-3xl border border-line bg-white p-6 shadow-soft" aria-labelledby="kept-documents-title">
      <div className="flex items-center gap-2">
        <Archive className="h-5 w-5 text-basil" aria-hidden="true" />
        <h2 id="kept-documents-title" className="text-xl font-bold text-ink">
          Beiseitegelegte Datenstände
        </h2>
      </div>
      <p className="mt-2 max-w-3xl text-sm text-slate-600">
        Was ZANTOR nicht lesen konnte, wird nie gelöscht, sondern hier aufbewahrt. Sichern Sie es als Datei, oder
        stellen Sie einen gesicherten Datenstand (auch einen Speicherstand „desktop-storage-v1.json“) wieder her.
      </p>
      {kept.length === 0 ? (
        files.length === 0 ? (
          <p className="mt-4 text-sm text-slate-500">Keine beiseitegelegten Datenstände vorhanden.</p>
        ) : null
      ) : (
        <ul className="mt-4 divide-y divide-line rounded-2xl border border-line">
          {kept.map((entry) => (
            <KeptRow key={entry.copyKey} onSave={() => void save(entry)}>
              <span>
                Beiseitegelegt am {dateFormat.format(entry.keptAt)} · {numberFormat.format(entry.length)} Zeichen
              </span>
            </KeptRow>
          ))}
        </ul>
      )}
      {files.length > 0 ? (
        <>
          <h3 className="mt-5 text-sm font-bold text-ink">Dateien des lokalen Datenstands</h3>
          <p className="mt-1 text-sm text-slate-600">
            Diese Dateien enthalten die Daten aller Konten dieses Computers; gesichert wird nur der Teil dieses Kontos.
          </p>
          <ul className="mt-2 divide-y divide-line rounded-2xl border border-line">
            {files.map((file) => (
              <KeptRow key={file.name} onSave={() => void saveFile(file)}>
                <span className="break-all">
                  {file.name} · {dateFormat.format(new Date(file.modifiedAt))} · {numberFormat.format(file.size)} Bytes
                </span>
              </KeptRow>
            ))}
          </ul>
        </>
      ) : null}
      <div className="mt-4">
        <button
          type="button"
          onClick={() => input.current?.click()}
          className="inline-flex items-center gap-2 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:bg-slate-800"
        >
          <Upload className="h-4 w-4" aria-hidden="true" />
          Datenstand aus Datei wiederherstellen
        </button>
        <input
          ref={input}
          type="file"
          accept=".json,application/json"
          className="hidden"
          aria-label="Datei mit gesichertem Datenstand"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file) void restore(file);
          }}
        />
      </div>
      {message ? (
        <p role="status" className="mt-3 text-sm font-semibold text-ink">
          {message}
        </p>
      ) : null}
    </section>
  );
}

/** One kept copy or file with its button that saves it as a file. */
function KeptRow({ onSave, children }: { onSave: () => void; children: ReactNode }) {
  return (
    <li className="flex flex-wrap items-center justify-between gap-3 px-4 py-3 text-sm">
      {children}
      <button
        type="button"
        onClick={onSave}
        className="inline-flex items-center gap-2 rounded-full border border-line px-3 py-1.5 font-bold text-ink hover:bg-slate-50"
      >
        <Download className="h-4 w-4" aria-hidden="true" />
        Als Datei sichern
      </button>
    </li>
  );
}
