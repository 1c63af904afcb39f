import { isDesktopShell, passDesktopCommand } from "../store/desktop-bridge";
import { base64ToBytes, bytesToBase64 } from "../files/base64";
import { pageStorage, type KeyValueStorage } from "../store/data-store";
import { providerSettingsNotice } from "../store/storage-notices";

// The page's client of the remote document-extraction provider. In a browser the form goes as a
// multipart POST to a relative path; in the desktop it is packed into a JSON envelope and sent
// through the native provider command to the configured provider URL. Either way the caller gets
// an HTTP-style response whose JSON body is an `ExtractionResponse`.
// The bearer token is read at each request and handed only to the native command: it is never
// logged, put into a response or shown.

export const providerUrlSettingKey = "zantor.desktopProviderUrl";
export const providerTokenSettingKey = "zantor.desktopProviderToken";

export type ProviderFeature =
  "receiptExtraction" | "statementExtraction" | "customerExtraction" | "officeInvoiceExtraction";

export const providerFeatures: Record<ProviderFeature, { path: string; label: string }> = {
  receiptExtraction: { path: "/api/receipts/extract", label: "Belegauslesung" },
  statementExtraction: { path: "/api/statements/extract", label: "Kontoauszug-Auslesung" },
  customerExtraction: { path: "/api/quorvel/customers/extract", label: "Kundenauslesung" },
  officeInvoiceExtraction: { path: "/api/quorvel/invoices/extract", label: "Rechnungsauslesung" },
};

export const defaultStatementTimeoutMs = 180000;
export const abortedRequestMessage = "Anfrage wurde abgebrochen.";
export const emptyProviderReplyMessage = "Desktop-Provider hat keine Daten geliefert.";

export function notConnectedMessage(label: string): string {
  return `${label} ist in der Desktop-App noch nicht mit einem ZANTOR-Provider verbunden. Bitte Provider-URL konfigurieren.`;
}

export function unreachableMessage(label: string): string {
  return `${label} konnte den Desktop-Provider nicht erreichen.`;
}

export function networkFailureMessage(label: string): string {
  return `${label}: Der Anbieter war nicht erreichbar (Netzwerkfehler). Bitte Internetverbindung prüfen und erneut versuchen.`;
}

/** The JSON body of a provider answer and of the client's own answers. */
export interface ExtractionResponse<T = unknown> {
  ok: boolean;
  extraction?: T;
  provider?: string;
  message?: string;
  detail?: string;
}

/** What callers use of a response: the browser's fetch response satisfies it as well. */
export interface ProviderResponse {
  readonly status: number;
  readonly ok: boolean;
  readonly headers: Headers;
  json(): Promise<unknown>;
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
  blob(): Promise<Blob>;
}

export interface ProviderFileRecord {
  field: string;
  fileName: string;
  mimeType: string;
  size: number;
  base64: string;
}

export interface ProviderPayload {
  fields: Record<string, string | string[]>;
  files: ProviderFileRecord[];
}

export interface DesktopProviderRequest {
  endpointUrl: string;
  bearerToken: string | null;
  timeoutMs: number | null;
  payload: { feature: ProviderFeature; payload: ProviderPayload };
}

export interface DesktopProviderReply {
  ok?: unknown;
  status?: unknown;
  payload?: unknown;
  message?: unknown;
}

export interface ProviderClientEnvironment {
  isDesktop(): boolean;
  /** The page's key-value storage holding the two settings; undefined when there is none. */
  storage(): KeyValueStorage | undefined;
  callCommand(command: string, args: Record<string, unknown>): Promise<unknown>;
  fetch(input: string, init: RequestInit): Promise<ProviderResponse>;
}

export interface ProviderBridge {
  requestReceiptExtraction(form: FormData): Promise<ProviderResponse>;
  requestStatementExtraction(
    form: FormData,
    signal?: AbortSignal | null,
    timeoutMs?: number,
  ): Promise<ProviderResponse>;
  requestCustomerExtraction(form: FormData): Promise<ProviderResponse>;
  requestOfficeInvoiceExtraction(form: FormData): Promise<ProviderResponse>;
  isProviderConfigured(): boolean;
  isProviderMissing(): boolean;
}

// ---------------------------------------------------------------------------------------
// Responses made in the page

const textEncoder = new TextEncoder();

class PageResponse implements ProviderResponse {
  readonly ok: boolean;
  readonly headers: Headers;

  constructor(
    readonly status: number,
    private readonly bytes: Uint8Array,
    headers: Headers,
  ) {
    this.ok = status >= 200 && status <= 299;
    this.headers = headers;
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(this.bytes);
  }

  async json(): Promise<unknown> {
    return JSON.parse(await this.text()) as unknown;
  }

  async arrayBuffer(): Promise<ArrayBuffer> {
    return this.bytes.slice().buffer;
  }

  async blob(): Promise<Blob> {
    return new Blob([this.bytes.slice()], { type: this.headers.get("Content-Type") ?? "" });
  }
}

function jsonResponse(status: number, body: unknown): ProviderResponse {
  const headers = new Headers({ "Content-Type": "application/json" });
  return new PageResponse(status, textEncoder.encode(JSON.stringify(body)), headers);
}

// ---------------------------------------------------------------------------------------
// Envelope

function isFileEntry(value: FormDataEntryValue): value is File {
  return typeof value !== "string";
}

/** Packs the form: files as Base64 records, texts by name (a repeated name becomes a list). */
export async function toProviderPayload(form: FormData): Promise<ProviderPayload> {
  const fields: Record<string, string | string[]> = {};
  const files: ProviderFileRecord[] = [];
  for (const [name, value] of form.entries()) {
    if (isFileEntry(value)) {
      const bytes = new Uint8Array(await value.arrayBuffer());
      files.push({
        field: name,
        fileName: value.name,
        mimeType: value.type || "application/octet-stream",
        size: bytes.length,
        base64: bytesToBase64(bytes),
      });
      continue;
    }
    const stored = fields[name];
    if (stored === undefined) fields[name] = value;
    else if (Array.isArray(stored)) stored.push(value);
    else fields[name] = [stored, value];
  }
  return { fields, files };
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A header value the page's Headers accept: no control characters, nothing beyond Latin-1. */
function headerSafe(text: string): string {
  return text.replace(/[\u0000-\u001f\u007f]/g, "").replace(/[^\u0000-\u00ff]/g, "_");
}

/** Turns the native command's answer into the caller's response; throws on an unusable answer. */
export function providerResponseFromReply(reply: unknown): ProviderResponse {
  if (!isPlainObject(reply)) throw new Error("Antwort des Desktop-Providers hat ein unbekanntes Format.");
  const answer = reply as DesktopProviderReply;
  const status =
    typeof answer.status === "number" && Number.isInteger(answer.status)
      ? answer.status
      : answer.ok === true
        ? 200
        : 502;
  const body =
    answer.payload !== null && answer.payload !== undefined
      ? answer.payload
      : {
          ok: answer.ok === true,
          message: typeof answer.message === "string" ? answer.message : emptyProviderReplyMessage,
        };

  if (isPlainObject(body)) {
    const encoded =
      typeof body.binaryBase64 === "string" && body.binaryBase64 !== ""
        ? body.binaryBase64
        : typeof body.base64 === "string" && body.base64 !== ""
          ? body.base64
          : undefined;
    if (encoded !== undefined) {
      const bytes = base64ToBytes(encoded);
      const contentType =
        typeof body.contentType === "string" && body.contentType
          ? body.contentType
          : typeof body.mimeType === "string" && body.mimeType
            ? body.mimeType
            : "application/octet-stream";
      const headers = new Headers();
      headers.set("Content-Type", headerSafe(contentType));
      headers.set("Content-Length", String(bytes.length));
      if (typeof body.fileName === "string" && body.fileName) {
        headers.set("Content-Disposition", `attachment; filename="${headerSafe(body.fileName.replace(/"/g, ""))}"`);
      }
      return new PageResponse(status, bytes, headers);
    }
  }
  return jsonResponse(status, body);
}

// ---------------------------------------------------------------------------------------
// Settings

function readSetting(storage: KeyValueStorage | undefined, key: string): string | null {
  try {
    const value = storage?.getItem(key)?.trim();
    return value ? value : null;
  } catch {
    return null;
  }
}

const pageEnvironment: ProviderClientEnvironment = {
  isDesktop: isDesktopShell,
  storage: pageStorage,
  callCommand: passDesktopCommand,
  fetch: (input, init) => fetch(input, init),
};

// ---------------------------------------------------------------------------------------
// The client

interface SendOptions {
  signal?: AbortSignal | null;
  timeoutMs?: number | null;
}

export function createProviderBridge(overrides: Partial<ProviderClientEnvironment> = {}): ProviderBridge {
  const env: ProviderClientEnvironment = { ...pageEnvironment, ...overrides };

  const providerUrl = () => readSetting(env.storage(), providerUrlSettingKey);

  async function sendDesktopProviderRequest(
    feature: ProviderFeature,
    form: FormData,
    options: SendOptions,
  ): Promise<ProviderResponse> {
    const { label } = providerFeatures[feature];
    if (feature === "statementExtraction" && options.signal?.aborted) {
      return jsonResponse(499, { ok: false, message: abortedRequestMessage });
    }
    const payload = await toProviderPayload(form);
    const endpointUrl = providerUrl();
    if (!endpointUrl) {
      // A settings file the host refused says why and what to do instead of "not connected".
      const message = providerSettingsNotice(env.storage()) ?? notConnectedMessage(label);
      return jsonResponse(501, { ok: false, message });
    }
    const request: DesktopProviderRequest = {
      endpointUrl,
      bearerToken: readSetting(env.storage(), providerTokenSettingKey),
      timeoutMs: options.timeoutMs ?? null,
      payload: { feature, payload },
    };
    try {
      const reply = await env.callCommand("post_desktop_provider_request", { request });
      return providerResponseFromReply(reply);
    } catch (error) {
      const detail = error instanceof Error ? error.message : String(error);
      return jsonResponse(502, { ok: false, message: unreachableMessage(label), detail });
    }
  }

  async function send(feature: ProviderFeature, form: FormData, options: SendOptions = {}): Promise<ProviderResponse> {
    if (env.isDesktop()) return sendDesktopProviderRequest(feature, form, options);
    const init: RequestInit = { method: "POST", body: form };
    if (options.signal) init.signal = options.signal;
    try {
      return await env.fetch(providerFeatures[feature].path, init);
    } catch (error) {
      // A cancelled request stays a cancellation; any other failure means the network did not carry it.
      if (options.signal?.aborted) throw error;
      return jsonResponse(503, { ok: false, message: networkFailureMessage(providerFeatures[feature].label) });
    }
  }

  return {
    requestReceiptExtraction: (form) => send("receiptExtraction", form),
    requestStatementExtraction: (form, signal, timeoutMs = defaultStatementTimeoutMs) =>
      send("statementExtraction", form, { signal, timeoutMs }),
    requestCustomerExtraction: (form) => send("customerExtraction", form),
    requestOfficeInvoiceExtraction: (form) => send("officeInvoiceExtraction", form),
    isProviderConfigured: () => providerUrl() !== null,
    isProviderMissing: () => env.isDesktop() && providerUrl() === null,
  };
}

const pageBridge = createProviderBridge();

export const requestReceiptExtraction = (form: FormData) => pageBridge.requestReceiptExtraction(form);
export const requestStatementExtraction = (form: FormData, signal?: AbortSignal | null, timeoutMs?: number) =>
  pageBridge.requestStatementExtraction(form, signal, timeoutMs);
export const requestCustomerExtraction = (form: FormData) => pageBridge.requestCustomerExtraction(form);
export const requestOfficeInvoiceExtraction = (form: FormData) => pageBridge.requestOfficeInvoiceExtraction(form);
export const isProviderConfigured = () => pageBridge.isProviderConfigured();
export const isProviderMissing = () => pageBridge.isProviderMissing();
/** The desktop host's refusal of the provider settings file, with what to do; null without one. */
export const desktopProviderSettingsNotice = () => providerSettingsNotice(pageEnvironment.storage());
