import { useEffect, useState } from "react";
import { countUpValue, prefersReducedMotion } from "./figure-math";

/** The number to show: counted up from 0 to the target along the ease-out curve, or the target at once. */
export function useCountUp(target: number, enabled: boolean): number {
  const animate = enabled && !prefersReducedMotion();
  const [shown, setShown] = useState(animate ? 0 : target);
  useEffect(() => {
    if (!animate || typeof requestAnimationFrame !== "function") {
      setShown(target);
      return;
    }
    let frame = 0;
    const start = performance.now();
    const step = (time: number) => {
      const elapsed = time - start;
      setShown(countUpValue(target, elapsed));
      if (elapsed < 1600) frame = requestAnimationFrame(step);
    };
    setShown(0);
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target, animate]);
  return animate ? shown : target;
}
