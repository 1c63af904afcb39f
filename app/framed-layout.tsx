import { Outlet } from "react-router-dom";
import { AppShell } from "@web/frame/app-shell";

/** The frame around every route but the start page, kept while moving between them. */
export default function FramedLayout() {
  return (
    <AppShell>
      <Outlet />
    </AppShell>
  );
}
