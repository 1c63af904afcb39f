import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../store/memory-storage";
import { providerSettingsNoticeKey } from "../store/storage-notices";
import {
  createProviderBridge,
  providerTokenSettingKey,
  providerUrlSettingKey,
  type ProviderClientEnvironment,
  type ProviderResponse,
} from "./provider-client";

interface Call {
  command: string;
  args: Record<string, unknown>;
}

function desktopBridge(
  options: { url?: string; token?: string; reply?: (args: Record<string, unknown>) => unknown } = {},
) {
  const storage = new MemoryStorage();
  if (options.url !== undefined) storage.setItem(providerUrlSettingKey, options.url);
  if (options.token !== undefined) storage.setItem(providerTokenSettingKey, options.token);
  const calls: Call[] = [];
  const env: Partial<ProviderClientEnvironment> = {
    isDesktop: () => true,
    storage: () => storage,
    callCommand: async (command, args) => {
      calls.push({ command, args });
      return options.reply
        ? options.reply(args)
        : { ok: true, status: 200, payload: { ok: true, extraction: {} }, message: null };
    },
    fetch: async () => {
      throw new Error("no fetch in the desktop");
    },
  };
  return { bridge: createProviderBridge(env), calls, storage };
}

function receiptForm(): FormData {
  const form = new FormData();
  form.append("file", new File([new Uint8Array([1, 2, 3, 250])], "beleg.pdf", { type: "application/pdf" }));
  form.append("textHint", "Summe 12,50");
  return form;
}

async function body(response: ProviderResponse): Promise<Record<string, unknown>> {
  return (await response.json()) as Record<string, unknown>;
}

describe("desktop requests", () => {
  it("sends the envelope with trimmed URL and token; other features leave the time-out to the native side", async () => {
    const { bridge, calls } = desktopBridge({ url: "  https://provider.example/extract  ", token: " secret-token " });
    const form = receiptForm();
    form.append("textHint", "zweiter");
    form.append("textHint", "dritter");
    form.append("file", new File(["x"], "ohne-typ"));
    const response = await bridge.requestReceiptExtraction(form);
    expect(response.status).toBe(200);
    expect(await body(response)).toEqual({ ok: true, extraction: {} });
    expect(calls).toHaveLength(1);
    expect(calls[0].command).toBe("post_desktop_provider_request");
    expect(calls[0].args).toEqual({
      request: {
        endpointUrl: "https://provider.example/extract",
        bearerToken: "secret-token",
        timeoutMs: null,
        payload: {
          feature: "receiptExtraction",
          payload: {
            fields: { textHint: ["Summe 12,50", "zweiter", "dritter"] },
            files: [
              { field: "file", fileName: "beleg.pdf", mimeType: "application/pdf", size: 4, base64: "AQID+g==" },
              { field: "file", fileName: "ohne-typ", mimeType: "application/octet-stream", size: 1, base64: "eA==" },
            ],
          },
        },
      },
    });
  });

  it("sends a statement request with its time-out and no token when none is set", async () => {
    const { bridge, calls } = desktopBridge({ url: "https://p.example", token: "   " });
    const form = new FormData();
    form.append("text", "Kontoauszug");
    form.append("sourceName", "auszug.pdf");
    await bridge.requestStatementExtraction(form, new AbortController().signal, 120000);
    await bridge.requestStatementExtraction(form);
    const requests = calls.map((call) => call.args.request as Record<string, unknown>);
    expect(requests.map((request) => request.timeoutMs)).toEqual([120000, 180000]);
    expect(requests[0].bearerToken).toBeNull();
    expect((requests[0].payload as Record<string, unknown>).feature).toBe("statementExtraction");
  });

  it("answers 501 without a provider URL, also for blank settings", async () => {
    const { bridge, calls } = desktopBridge({ url: "   " });
    expect(bridge.isProviderConfigured()).toBe(false);
    expect(bridge.isProviderMissing()).toBe(true);
    const response = await bridge.requestReceiptExtraction(receiptForm());
    expect(response.status).toBe(501);
    expect(response.ok).toBe(false);
    expect(await body(response)).toEqual({
      ok: false,
      message:
        "Belegauslesung ist in der Desktop-App noch nicht mit einem ZANTOR-Provider verbunden. Bitte Provider-URL konfigurieren.",
    });
    expect(calls).toHaveLength(0);
  });

  it("tells the host's refusal of the settings file in place of 'not connected'", async () => {
    const { bridge, calls, storage } = desktopBridge();
    const notice =
      "Provider-Einstellungen aus /home/u/.config/zantor/provider.json wurden nicht übernommen: Das ist keine gewöhnliche Datei. Bitte die Datei korrigieren und ZANTOR neu starten.";
    storage.setItem(providerSettingsNoticeKey, notice);
    const response = await bridge.requestReceiptExtraction(receiptForm());
    expect(response.status).toBe(501);
    expect(await body(response)).toEqual({ ok: false, message: notice });
    expect(calls).toHaveLength(0);
  });

  it("answers 499 for an aborted statement request without reading the file or calling the native side", async () => {
    const { bridge, calls } = desktopBridge({ url: "https://p.example" });
    const controller = new AbortController();
    controller.abort();
    const form = new FormData();
    let read = false;
    const file = new File(["x"], "auszug.pdf");
    file.arrayBuffer = async () => {
      read = true;
      return new ArrayBuffer(0);
    };
    form.append("file", file);
    const response = await bridge.requestStatementExtraction(form, controller.signal);
    expect(response.status).toBe(499);
    expect(await body(response)).toEqual({ ok: false, message: "Anfrage wurde abgebrochen." });
    expect(read).toBe(false);
    expect(calls).toHaveLength(0);
  });

  it("answers 502 with the native text as detail when the command rejects, never with the token", async () => {
    const { bridge } = desktopBridge({
      url: "https://p.example",
      token: "geheim",
      reply: () => {
        throw new Error("Provider konnte nicht erreicht werden: Timeout was reached");
      },
    });
    const response = await bridge.requestCustomerExtraction(receiptForm());
    expect(response.status).toBe(502);
    const text = await response.text();
    expect(JSON.parse(text)).toEqual({
      ok: false,
      message: "Kundenauslesung konnte den Desktop-Provider nicht erreichen.",
      detail: "Provider konnte nicht erreicht werden: Timeout was reached",
    });
    expect(text).not.toContain("geheim");
  });

  it.each([
    {
      name: "a provider error keeps its status and body",
      reply: {
        ok: false,
        status: 404,
        payload: { ok: false, message: "Nicht gefunden" },
        message: "Provider antwortete mit Status 404.",
      },
      status: 404,
      json: { ok: false, message: "Nicht gefunden" },
    },
    {
      name: "no payload and no message",
      reply: { ok: true, status: 200, payload: null, message: null },
      status: 200,
      json: { ok: true, message: "Desktop-Provider hat keine Daten geliefert." },
    },
    {
      name: "no status and ok false",
      reply: { ok: false, payload: null, message: "kaputt" },
      status: 502,
      json: { ok: false, message: "kaputt" },
    },
    {
      name: "no status and ok true",
      reply: { ok: true, payload: { ok: true, extraction: { supplier: "A" } } },
      status: 200,
      json: { ok: true, extraction: { supplier: "A" } },
    },
    {
      name: "a 2xx answer whose body was no JSON",
      reply: {
        ok: true,
        status: 204,
        payload: { message: "Provider-Antwort konnte nicht als JSON gelesen werden: EOF", ok: false },
        message: null,
      },
      status: 204,
      json: { message: "Provider-Antwort konnte nicht als JSON gelesen werden: EOF", ok: false },
    },
    {
      name: "an answer that is no object",
      reply: "seltsam",
      status: 502,
      json: { ok: false, message: "Rechnungsauslesung konnte den Desktop-Provider nicht erreichen." },
    },
  ])("turns the native answer into a response: $name", async ({ reply, status, json }) => {
    const { bridge } = desktopBridge({ url: "https://p.example", reply: () => reply });
    const response = await bridge.requestOfficeInvoiceExtraction(receiptForm());
    expect(response.status).toBe(status);
    expect(response.ok).toBe(status >= 200 && status <= 299);
    expect(await body(response)).toMatchObject(json);
  });

  it("delivers a file answer as binary response", async () => {
    const { bridge } = desktopBridge({
      url: "https://p.example",
      reply: () => ({
        ok: true,
        status: 200,
        payload: { binaryBase64: "SGFsbG8=", fileName: 'Rech"nung €.pdf' },
        message: null,
      }),
    });
    const response = await bridge.requestOfficeInvoiceExtraction(receiptForm());
    expect(response.headers.get("Content-Type")).toBe("application/octet-stream");
    expect(response.headers.get("Content-Length")).toBe("5");
    expect(response.headers.get("Content-Disposition")).toBe('attachment; filename="Rechnung _.pdf"');
    expect(new TextDecoder().decode(await response.arrayBuffer())).toBe("Hallo");

    const { bridge: second } = desktopBridge({
      url: "https://p.example",
      reply: () => ({ ok: true, status: 200, payload: { base64: "AAE=", mimeType: "application/pdf" }, message: null }),
    });
    const typed = await second.requestOfficeInvoiceExtraction(receiptForm());
    expect(typed.headers.get("Content-Type")).toBe("application/pdf");
    expect(typed.headers.get("Content-Disposition")).toBeNull();
    expect([...new Uint8Array(await typed.arrayBuffer())]).toEqual([0, 1]);
  });
});

describe("browser requests", () => {
  it("posts the form unchanged to each feature's path and passes the statement signal", async () => {
    const posts: { path: string; init: RequestInit }[] = [];
    const storage = new MemoryStorage();
    const bridge = createProviderBridge({
      isDesktop: () => false,
      storage: () => storage,
      callCommand: async () => {
        throw new Error("no native side in the browser");
      },
      fetch: async (path, init) => {
        posts.push({ path, init });
        return new Response(JSON.stringify({ ok: true, extraction: { transactions: [] } }), { status: 200 });
      },
    });
    const form = receiptForm();
    const controller = new AbortController();
    const statement = await bridge.requestStatementExtraction(form, controller.signal, 5000);
    expect(await statement.json()).toEqual({ ok: true, extraction: { transactions: [] } });
    await bridge.requestReceiptExtraction(form);
    await bridge.requestCustomerExtraction(form);
    await bridge.requestOfficeInvoiceExtraction(form);
    expect(posts.map((post) => post.path)).toEqual([
      "/api/statements/extract",
      "/api/receipts/extract",
      "/api/quorvel/customers/extract",
      "/api/quorvel/invoices/extract",
    ]);
    expect(posts.every((post) => post.init.method === "POST" && post.init.body === form)).toBe(true);
    expect(posts[0].init.signal).toBe(controller.signal);
    expect(posts[1].init.signal).toBeUndefined();

    expect(bridge.isProviderConfigured()).toBe(false);
    expect(bridge.isProviderMissing()).toBe(false);
    storage.setItem(providerUrlSettingKey, "https://p.example");
    expect(bridge.isProviderConfigured()).toBe(true);
  });

  it("answers a network failure in German and lets a cancelled request reject", async () => {
    const bridge = createProviderBridge({
      isDesktop: () => false,
      storage: () => undefined,
      fetch: async () => {
        throw new TypeError("Failed to fetch");
      },
    });
    const response = await bridge.requestReceiptExtraction(receiptForm());
    expect(response.ok).toBe(false);
    expect(await response.json()).toEqual({
      ok: false,
      message:
        "Belegauslesung: Der Anbieter war nicht erreichbar (Netzwerkfehler). Bitte Internetverbindung prüfen und erneut versuchen.",
    });
    const controller = new AbortController();
    controller.abort();
    await expect(bridge.requestStatementExtraction(new FormData(), controller.signal)).rejects.toThrow(
      "Failed to fetch",
    );
  });
});
