import { startDesktopStorage } from "@web/store/storage-mirror";

// Imported first by the entry: the snapshot's load is on its way before the rest of the entry's
// code (React's renderer, the router, the routes) is evaluated.
void startDesktopStorage();
