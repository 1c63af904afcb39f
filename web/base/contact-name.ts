// A person's name kept as one text, shown in a first-name and a last-name field.

export interface ContactNameParts {
  firstName: string;
  lastName: string;
}

/**
 * Splits the trimmed name at runs of white space: of several words the last is the last name and
 * the others, joined by one blank, the first name; a single word is the part `oneWord` names;
 * no word gives two empty parts.
 */
export function splitContactName(name: string | null | undefined, oneWord: keyof ContactNameParts): ContactNameParts {
  const words = String(name ?? "")
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  if (words.length === 0) return { firstName: "", lastName: "" };
  if (words.length === 1) return { firstName: "", lastName: "", [oneWord]: words[0] };
  return { firstName: words.slice(0, -1).join(" "), lastName: words[words.length - 1] };
}

/** The trimmed, non-empty parts joined by one blank. */
export function joinContactName(firstName: string, lastName: string): string {
  return [firstName.trim(), lastName.trim()].filter((part) => part !== "").join(" ");
}
