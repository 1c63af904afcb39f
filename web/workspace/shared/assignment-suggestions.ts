import type { MatchCandidate } from "../../accounting/records";

// The candidates of the last automatic run without its assigned pairs; uploads clear them.
let assignmentSuggestions: MatchCandidate[] = [];

export function currentAssignmentSuggestions(): MatchCandidate[] {
  return assignmentSuggestions;
}

export function setAssignmentSuggestions(candidates: MatchCandidate[]): void {
  assignmentSuggestions = candidates;
}

export function clearAssignmentSuggestions(): void {
  assignmentSuggestions = [];
}
