// The doubts of a receipt's reading, as the list, the booking and the assignment dialogs show them.

export function ReceiptDoubts({ doubts, className = "" }: { doubts: readonly string[]; className?: string }) {
  if (doubts.length === 0) return null;
  return (
    <div role="alert" data-receipt-doubts className={`rounded-xl bg-amber-50 p-3 text-sm text-amber-900 ${className}`}>
      <p className="font-medium">Hinweise zu diesem Beleg:</p>
      <ul className="mt-1 list-disc pl-5">
        {doubts.map((doubt) => (
          <li key={doubt}>{doubt}</li>
        ))}
      </ul>
      <p className="mt-1">Er zählt erst zur Vorsteuer, wenn du die Werte änderst oder trotz Hinweis bestätigst.</p>
    </div>
  );
}
