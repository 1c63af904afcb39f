/** The page of every path without a route. */
export default function NotFound() {
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <meta name="robots" content="noindex" />
      <div className="flex items-center gap-5 text-ink">
        <h1 className="border-r border-line pr-5 text-2xl font-semibold">404</h1>
        <p className="text-sm">This page could not be found.</p>
      </div>
    </div>
  );
}
