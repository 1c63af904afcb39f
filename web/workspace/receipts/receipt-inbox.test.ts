import { describe, expect, it } from "vitest";
import { inboxEntriesByKey, inboxFileKey } from "./use-receipt-uploads";

describe("inbox files read for the upload job", () => {
  it("finds each listed entry by its read file, also when the listed time was not usable", () => {
    const listed = [
      {
        fileName: "tankbeleg.jpg",
        mimeType: "image/jpeg",
        size: 3,
        modifiedAt: "1773331200000",
        absolutePath: "/x/tankbeleg.jpg",
      },
      { fileName: "alt.pdf", mimeType: "application/pdf", size: 4, modifiedAt: "0", absolutePath: "/x/alt.pdf" },
    ];
    // The repository gives a file without a usable listed time the current time.
    const files = [
      new File([new Uint8Array(3)], "tankbeleg.jpg", { type: "image/jpeg", lastModified: 1773331200000 }),
      new File([new Uint8Array(4)], "alt.pdf", { type: "application/pdf", lastModified: 1773400000000 }),
    ];
    expect(inboxFileKey(files[0])).toBe(inboxFileKey(listed[0]));
    const entries = inboxEntriesByKey(listed, files);
    expect(files.map((file) => entries.get(inboxFileKey(file))?.absolutePath)).toEqual([
      "/x/tankbeleg.jpg",
      "/x/alt.pdf",
    ]);
  });
});
