/** The text as a sentence: a full stop added unless it already ends in one (a name like "e.U."). */
export function endSentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}
