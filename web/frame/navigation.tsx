import {
  Banknote,
  ChartColumn,
  CircleHelp,
  CircleUser,
  ClipboardCheck,
  FileCheck,
  LayoutDashboard,
  Receipt,
  ReceiptText,
  Settings,
  Upload,
  type LucideIcon,
} from "lucide-react";
import type { MouseEvent } from "react";
import { Link, useLocation, useNavigate } from "react-router-dom";
import { dispatchStartSetupTour } from "../onboarding/tour-state";

// The frame's navigation: three groups, drawn as sidebar on wide windows and as one scrolling
// row on narrow ones.

export interface NavigationEntry {
  label: string;
  to: string;
  icon: LucideIcon;
  setupTour?: string;
}

export interface NavigationGroup {
  label: string;
  icon: LucideIcon;
  entries: NavigationEntry[];
}

/** The groups of the navigation; the return's group and entries carry its name in the business's country. */
export function navigationGroups(report = "UStVA"): NavigationGroup[] {
  return [
    {
      label: "Angebot & Rechnung",
      icon: Receipt,
      entries: [
        { label: "Office-Dashboard", to: "/quorvel", icon: LayoutDashboard, setupTour: "nav-office" },
        { label: "Angebote", to: "/quorvel/angebote", icon: ClipboardCheck },
        { label: "Rechnungen", to: "/quorvel/rechnungen", icon: ReceiptText, setupTour: "nav-invoices" },
        { label: "Kunden", to: "/quorvel/kunden", icon: CircleUser },
        { label: "Zahlungen", to: "/quorvel/zahlungen", icon: Banknote },
      ],
    },
    {
      label: report,
      icon: FileCheck,
      entries: [
        { label: `${report}-Dashboard`, to: "/dashboard", icon: LayoutDashboard },
        { label: "Umsätze", to: "/umsaetze", icon: ChartColumn },
        { label: "Kontoauszüge", to: "/kontoauszuege", icon: Banknote, setupTour: "nav-statements" },
        { label: "Belege", to: "/belege", icon: ReceiptText, setupTour: "nav-receipts" },
        { label: report, to: "/ustva", icon: FileCheck, setupTour: "nav-ustva" },
        { label: "Abschluss", to: "/abschluss", icon: ClipboardCheck, setupTour: "nav-closing" },
        { label: "Export", to: "/export", icon: Upload, setupTour: "nav-export" },
      ],
    },
    {
      label: "App",
      icon: Settings,
      entries: [{ label: "Konto", to: "/konto", icon: CircleUser }],
    },
  ];
}

/** How one of the two navigations draws a group's heading and its entry links. */
interface NavigationLook {
  label: string;
  nav: string;
  group: string;
  heading: "p" | "span";
  headingClass: (current: boolean) => string;
  groupIcon: string;
  entryClass: (active: boolean) => string;
  entryIcon?: string;
}

/**
 * A plain click on an entry draws its page within the click's task: no frame of the page left
 * is drawn first, and the new one is drawn in one go (a click with a modifier key is the link's).
 */
function useFollowEntry() {
  const navigate = useNavigate();
  const { pathname, search } = useLocation();
  return (event: MouseEvent<HTMLAnchorElement>, to: string) => {
    if (event.button !== 0 || event.metaKey || event.altKey || event.ctrlKey || event.shiftKey) return;
    event.preventDefault();
    void navigate(to, { flushSync: true, replace: pathname + search === to });
  };
}

function GroupedNavigation({ path, report, look }: { path: string; report: string; look: NavigationLook }) {
  const Heading = look.heading;
  const follow = useFollowEntry();
  return (
    <nav aria-label={look.label} data-frame-navigation className={look.nav}>
      {navigationGroups(report).map((group) => {
        const GroupIcon = group.icon;
        const current = group.entries.some((entry) => entry.to === path);
        return (
          <div key={group.label} className={look.group}>
            <Heading data-current={current ? "true" : undefined} className={look.headingClass(current)}>
              <GroupIcon aria-hidden="true" className={look.groupIcon} />
              {group.label}
            </Heading>
            {group.entries.map((entry) => {
              const EntryIcon = entry.icon;
              const active = entry.to === path;
              return (
                <Link
                  key={entry.to}
                  to={entry.to}
                  onClick={(event) => follow(event, entry.to)}
                  title={entry.label}
                  aria-current={active ? "page" : undefined}
                  data-setup-tour={entry.setupTour}
                  className={look.entryClass(active)}
                >
                  {look.entryIcon ? (
                    <>
                      <EntryIcon aria-hidden="true" className={look.entryIcon} />
                      <span className="truncate">{entry.label}</span>
                    </>
                  ) : (
                    entry.label
                  )}
                </Link>
              );
            })}
            {group.label === "App" ? (
              // The setup tour again, for one who ended it early or said "Später".
              <button
                type="button"
                title="Einführung starten"
                aria-label="Hilfe: Einführung starten"
                data-frame-help
                onClick={dispatchStartSetupTour}
                className={`text-left ${look.entryClass(false)}`}
              >
                {look.entryIcon ? (
                  <>
                    <CircleHelp aria-hidden="true" className={look.entryIcon} />
                    <span className="truncate">Hilfe</span>
                  </>
                ) : (
                  "Hilfe"
                )}
              </button>
            ) : null}
          </div>
        );
      })}
    </nav>
  );
}

const sidebarLook: NavigationLook = {
  label: "Hauptnavigation",
  nav: "flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-4 pb-6",
  group: "flex flex-col gap-1",
  heading: "p",
  headingClass: (current) =>
    `flex items-center gap-2 px-3 pb-1 text-xs font-semibold uppercase tracking-wide ${current ? "text-basil" : "text-slate-500"}`,
  groupIcon: "h-4 w-4",
  entryClass: (active) =>
    `flex w-full items-center gap-3 rounded-xl border px-3 py-2 text-sm font-semibold ${
      active ? "border-ink bg-ink text-white" : "border-transparent text-ink hover:bg-white"
    }`,
  entryIcon: "h-4 w-4 shrink-0",
};

const compactLook: NavigationLook = {
  label: "Navigation",
  nav: "flex items-center gap-2 overflow-x-auto px-4 pb-3 lg:hidden",
  group: "flex shrink-0 items-center gap-1",
  heading: "span",
  headingClass: (current) =>
    `flex items-center gap-1.5 rounded-full px-3 py-1.5 text-xs font-bold ${current ? "bg-ink text-white" : "bg-paper text-slate-600"}`,
  groupIcon: "h-3.5 w-3.5",
  entryClass: (active) =>
    `shrink-0 rounded-full border px-3 py-1.5 text-xs font-semibold ${
      active ? "border-ink bg-ink text-white" : "border-line bg-white text-ink"
    }`,
};

/** Sidebar navigation: per group a heading and full-width entry links. */
export function SidebarNavigation({ path, report }: { path: string; report: string }) {
  return <GroupedNavigation path={path} report={report} look={sidebarLook} />;
}

/** Narrow windows: one horizontally scrolling row of group pills and compact entry links. */
export function CompactNavigation({ path, report }: { path: string; report: string }) {
  return <GroupedNavigation path={path} report={report} look={compactLook} />;
}
