import { useRef, useState } from "react";
import type { BankTransaction } from "../../accounting/records";
import { askReceiptConsent } from "../../reading/receipt-files";
import { readReceiptFile } from "../../reading/receipt-reading";
import { useWorkspace } from "../shared/workspace-context";
import { bookingChangeMonths } from "./bank-actions";
import { bookExternalInvoice, initialPaymentChoice, type PaymentBookingChoice } from "./payment-booking";
import { errorText } from "../../base/error-text";

// The panel of an incoming payment: the booking, the invoice search, the direct booking's rate
// choice, its message, and the upload of an external invoice.

export function usePaymentPanel() {
  const ws = useWorkspace();
  const { scope } = ws;
  const bookings = scope.bankTransactions;
  const [paymentId, setPaymentId] = useState("");
  const [paymentSearch, setPaymentSearch] = useState("");
  const [choice, setChoice] = useState<PaymentBookingChoice>(() => initialPaymentChoice(scope.profile));
  const [paymentMessage, setPaymentMessage] = useState("Noch keine Rechnung zugeordnet.");
  const [paymentBusy, setPaymentBusy] = useState(false);
  const uploadTarget = useRef("");
  const invoiceInput = useRef<HTMLInputElement>(null);
  const paymentBooking = paymentId
    ? bookings.find((booking) => booking.id === paymentId && booking.amount > 0)
    : undefined;
  const openPayment = (booking: BankTransaction) => {
    setPaymentId(booking.id);
    setPaymentSearch("");
    setChoice(initialPaymentChoice(scope.profile));
    setPaymentMessage("Wähle eine geschriebene Rechnung aus allen Monaten aus oder lade eine externe Rechnung hoch.");
  };

  const closePayment = () => {
    setPaymentId("");
    setPaymentSearch("");
    uploadTarget.current = "";
    setChoice(initialPaymentChoice(scope.profile));
    if (invoiceInput.current) invoiceInput.current.value = "";
  };

  const uploadExternalInvoice = async (file: File | undefined) => {
    const bookingId = uploadTarget.current;
    uploadTarget.current = "";
    if (!file || !bookingId) return;
    if (
      !ws.ensureChangeAllowed(
        "Externe Rechnung zu Zahlungseingang hochladen",
        bookingChangeMonths(ws.currentDocument(), [bookingId]),
      )
    )
      return;
    const booking = ws.currentDocument().bankTransactions.find((entry) => entry.id === bookingId);
    if (!booking || !(booking.amount > 0)) return;
    setPaymentBusy(true);
    setPaymentMessage(`Rechnung "${file.name}" wird gelesen...`);
    try {
      const stored = await ws.saveWorkspaceFile(file, "document");
      const read = await readReceiptFile(file, askReceiptConsent("Rechnung", file), { receiptRates: scope.salesRates });
      // The month may have been locked while the file was read.
      if (
        !ws.ensureChangeAllowed(
          "Externe Rechnung zu Zahlungseingang hochladen",
          bookingChangeMonths(ws.currentDocument(), [bookingId]),
        )
      )
        return;
      const result = bookExternalInvoice(
        ws.currentDocument(),
        bookingId,
        file,
        stored?.id ?? "",
        read,
        scope.salesRates,
      );
      if (!result) return;
      ws.commit(result.document);
      closePayment();
    } catch (error) {
      setPaymentMessage(errorText(error, "Rechnung konnte nicht gelesen werden."));
    } finally {
      setPaymentBusy(false);
      uploadTarget.current = "";
    }
  };

  return {
    paymentId,
    paymentSearch,
    setPaymentSearch,
    choice,
    setChoice,
    paymentMessage,
    setPaymentMessage,
    paymentBusy,
    uploadTarget,
    invoiceInput,
    paymentBooking,
    openPayment,
    closePayment,
    uploadExternalInvoice,
  };
}

export type PaymentPanelState = ReturnType<typeof usePaymentPanel>;
