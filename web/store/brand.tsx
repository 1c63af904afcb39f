// The product images shown by the frame and the start page.

export const productTagline = "Umsatzsteuer-Voranmeldung ohne Tabellen";

export function BrandMark({ className = "" }: { className?: string }) {
  return (
    <img
      src="/zantor-mark.png"
      alt=""
      aria-hidden="true"
      width={44}
      height={44}
      className={`h-11 w-11 rounded-xl shadow-[0_8px_24px_rgba(15,23,42,0.12)] ${className}`.trim()}
    />
  );
}

export function BrandLogo({
  compact = false,
  markClassName,
  logoClassName = "",
}: {
  compact?: boolean;
  markClassName?: string;
  logoClassName?: string;
}) {
  if (compact) return <BrandMark className={markClassName} />;
  return (
    <img
      src="/zantor-logo.png"
      alt={`ZANTOR - ${productTagline}`}
      width={1210}
      height={380}
      className={`h-auto w-48 ${logoClassName}`.trim()}
    />
  );
}
