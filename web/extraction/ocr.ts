import { ocrAssetFolder, ocrLanguageFolder, ocrLanguages, ocrCoreFile, ocrWorkerFile } from "./ocr-assets";

// The OCR engine (German and English together). It is loaded when the first image is read and
// then kept for later reads; the engine works in a worker of its own. In the page all its files
// come from the build's "ocr/" folder; the browser caches nothing of its own.

export interface OcrEngineOptions {
  /** Worker script; absent: the engine's own default (used under Node only). */
  workerPath?: string;
  /** Engine core script; absent: the engine's own choice (Node only). */
  corePath?: string;
  /** Folder holding "deu.traineddata.gz" and "eng.traineddata.gz". */
  langPath: string;
  /** The page loads the worker from its own address, not through a blob. */
  workerBlobURL?: boolean;
  startTimeoutMs?: number;
  recognizeTimeoutMs?: number;
}

export interface OcrEngine {
  /** The recognised text, not cleaned; rejects when the engine cannot start or fails. */
  recognize(image: Blob | Uint8Array): Promise<string>;
  /** Stops the worker; the next recognition starts a new one. */
  terminate(): Promise<void>;
}

interface TesseractWorker {
  recognize(image: Uint8Array): Promise<{ data: { text: string } }>;
  terminate(): Promise<unknown>;
}

const defaultStartTimeoutMs = 120000;
const defaultRecognizeTimeoutMs = 180000;

function withTimeout<T>(work: Promise<T>, timeoutMs: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), timeoutMs);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

async function startWorker(options: OcrEngineOptions): Promise<TesseractWorker> {
  const tesseract = await import("tesseract.js");
  let failStart: (error: Error) => void = () => undefined;
  const startFailure = new Promise<never>((_, reject) => {
    failStart = reject;
  });
  // A failed language load or initialisation reaches only the error handler; without it the
  // start would never settle.
  const created = tesseract.createWorker(ocrLanguages, tesseract.OEM.LSTM_ONLY, {
    ...(options.workerPath ? { workerPath: options.workerPath } : {}),
    ...(options.corePath ? { corePath: options.corePath } : {}),
    langPath: options.langPath,
    cacheMethod: "none",
    gzip: true,
    ...(options.workerBlobURL === undefined ? {} : { workerBlobURL: options.workerBlobURL }),
    errorHandler: (error: unknown) => failStart(new Error(`OCR-Engine meldet: ${String(error)}`)),
  });
  startFailure.catch(() => undefined);
  try {
    return (await withTimeout(
      Promise.race([created, startFailure]),
      options.startTimeoutMs ?? defaultStartTimeoutMs,
      "OCR-Engine konnte nicht rechtzeitig gestartet werden.",
    )) as TesseractWorker;
  } catch (error) {
    created.then((worker) => worker.terminate()).catch(() => undefined);
    throw error;
  }
}

export function createOcrEngine(options: OcrEngineOptions | (() => OcrEngineOptions)): OcrEngine {
  let starting: Promise<TesseractWorker> | null = null;

  const resolveOptions = () => (typeof options === "function" ? options() : options);

  const worker = () => {
    if (!starting) {
      starting = startWorker(resolveOptions());
      starting.catch(() => {
        starting = null;
      });
    }
    return starting;
  };

  const stop = async (failed: Promise<TesseractWorker> | null) => {
    if (!failed) return;
    if (starting === failed) starting = null;
    try {
      await (await failed).terminate();
    } catch {
      // Already gone.
    }
  };

  return {
    async recognize(image) {
      const bytes = image instanceof Uint8Array ? image : new Uint8Array(await image.arrayBuffer());
      const current = worker();
      const engine = await current;
      try {
        const result = await withTimeout(
          engine.recognize(bytes),
          resolveOptions().recognizeTimeoutMs ?? defaultRecognizeTimeoutMs,
          "OCR hat zu lange gebraucht.",
        );
        return typeof result?.data?.text === "string" ? result.data.text : "";
      } catch (error) {
        // A worker that failed or hangs is not used again.
        await stop(current);
        throw error;
      }
    },
    async terminate() {
      await stop(starting);
    },
  };
}

/** The page's engine files below the build's base address. */
export function pageOcrOptions(): OcrEngineOptions {
  const base = `${import.meta.env?.BASE_URL ?? "/"}${ocrAssetFolder}/`;
  return {
    workerPath: `${base}${ocrWorkerFile}`,
    corePath: `${base}${ocrCoreFile}`,
    langPath: `${base}${ocrLanguageFolder}`,
    workerBlobURL: false,
  };
}

let pageEngine: OcrEngine | null = null;

/** The page's shared engine, made on first use. */
export function pageOcrEngine(): OcrEngine {
  if (!pageEngine) pageEngine = createOcrEngine(pageOcrOptions);
  return pageEngine;
}
