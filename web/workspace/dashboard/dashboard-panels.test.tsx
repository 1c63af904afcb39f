import { renderToStaticMarkup } from "react-dom/server";
import { MemoryRouter } from "react-router-dom";
import { describe, expect, it } from "vitest";
import type { Business } from "../../store/types";
import { ProfileCompletenessCard } from "./dashboard-panels";

const cardText = (name: string) =>
  renderToStaticMarkup(
    <MemoryRouter>
      <ProfileCompletenessCard business={{ id: "business-default", name, country: "AT" } as Business} />
    </MemoryRouter>,
  );

describe("ProfileCompletenessCard", () => {
  it.each([
    ["Fotografie Größbauer e.U.", "für Fotografie Größbauer e.U. Du kannst"],
    ["Bürodienst Köhler", "für Bürodienst Köhler. Du kannst"],
  ])("ends the sentence after %s with one full stop", (name, expected) => {
    expect(cardText(name)).toContain(expected);
  });
});
