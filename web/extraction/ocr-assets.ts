// The OCR engine's files as the build ships them under "ocr/": the worker script, the engine
// core (the SIMD build: the desktop's engine and every current browser run it) and the German
// and English language data, each copied from its npm package. Nothing of the OCR engine is
// fetched from elsewhere at run time.

export const ocrAssetFolder = "ocr";
export const ocrLanguageFolder = "lang";
export const ocrLanguages = "deu+eng";

export const ocrWorkerFile = "worker.min.js";
export const ocrCoreFile = "tesseract-core-simd-lstm.wasm.js";

export interface OcrAsset {
  /** Path below the asset folder. */
  target: string;
  /** Path below node_modules. */
  source: string;
}

export const ocrAssets: readonly OcrAsset[] = [
  { target: ocrWorkerFile, source: "tesseract.js/dist/worker.min.js" },
  { target: ocrCoreFile, source: `tesseract.js-core/${ocrCoreFile}` },
  {
    target: `${ocrLanguageFolder}/deu.traineddata.gz`,
    source: "@tesseract.js-data/deu/4.0.0_best_int/deu.traineddata.gz",
  },
  {
    target: `${ocrLanguageFolder}/eng.traineddata.gz`,
    source: "@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz",
  },
  { target: "LICENSE-tesseract.js.md", source: "tesseract.js/LICENSE.md" },
  { target: "LICENSE-tesseract.js-core.txt", source: "tesseract.js-core/LICENSE" },
];
