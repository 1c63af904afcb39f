// Font size of a figure card's value, by its length without blanks.

export function kpiValueSize(value: string): string {
  const length = value.replace(/\s/g, "").length;
  if (value.includes("€")) {
    if (length <= 10) return "1.5rem";
    if (length <= 13) return "1.25rem";
    return "1.125rem";
  }
  if (/^\d{1,3}$/.test(value.trim())) return "3rem";
  if (length <= 6) return "2.25rem";
  if (length <= 8) return "1.875rem";
  if (length <= 10) return "1.5rem";
  return "1.125rem";
}
