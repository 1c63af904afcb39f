import { whenIdle } from "../base/tasks";

// Whether the web view draws on the graphics card. Background blur is cheap there and costs
// a repaint of everything under a panel per frame with a software renderer, so the stylesheet
// blurs only under `data-compositing="hardware"` on the root element.

const softwareRenderers = /llvmpipe|softpipe|swiftshader|software|swrast|mesa offscreen/i;
// WebKit hides the real renderer behind these names, so they tell nothing about the hardware.
const maskedRenderers = /^(apple gpu|webkit webgl)$/i;

export type Compositing = "hardware" | "software";

/** Judges by the graphics renderer's name; no usable WebGL or a hidden name counts as software. */
export function compositingOf(renderer: string | null): Compositing {
  if (!renderer || !renderer.trim() || maskedRenderers.test(renderer.trim())) return "software";
  return softwareRenderers.test(renderer) ? "software" : "hardware";
}

function rendererName(): string | null {
  try {
    const canvas = document.createElement("canvas");
    const gl = (canvas.getContext("webgl2") ?? canvas.getContext("webgl")) as WebGLRenderingContext | null;
    if (!gl) return null;
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return typeof name === "string" ? name : null;
  } catch {
    return null;
  }
}

/** Marks the root element once the page is idle, so the first frame does not wait for it. */
export function markCompositing(root: HTMLElement = document.documentElement): void {
  const mark = () => {
    root.dataset.compositing = compositingOf(rendererName());
  };
  whenIdle(mark, 2000, 0);
}
