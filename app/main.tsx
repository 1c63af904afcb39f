import "./start-storage";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter, RouterProvider } from "react-router-dom";
import { markCompositing } from "@web/frame/compositing";
import { releaseEngineMemoryAfterLongJobs } from "@web/store/engine-memory";
import { preloadWorkspaceCode, routes } from "./routes";
import "./styles.css";

const router = createBrowserRouter(routes);
preloadWorkspaceCode();
markCompositing();
releaseEngineMemoryAfterLongJobs();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
