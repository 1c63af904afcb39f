// The hooks rules over the front end; types are the compiler's job (npx tsc), style prettier's.
import babelParser from "@babel/eslint-parser";
import reactHooks from "eslint-plugin-react-hooks";

// Babel reads TypeScript without type checking; JSX only in .tsx, where `<T>(x) =>` is no cast.
const parsing = (plugins) => ({
  parser: babelParser,
  parserOptions: {
    requireConfigFile: false,
    babelOptions: { babelrc: false, configFile: false, parserOpts: { plugins } },
  },
});

const hooks = {
  plugins: { "react-hooks": reactHooks },
  linterOptions: { reportUnusedDisableDirectives: "error" },
  rules: {
    "react-hooks/rules-of-hooks": "error",
    "react-hooks/exhaustive-deps": "error",
  },
};

export default [
  { ignores: ["build/**", "node_modules/**", "public/**", "**/fixtures/**"] },
  { files: ["web/**/*.ts", "app/**/*.ts"], languageOptions: parsing(["typescript"]), ...hooks },
  { files: ["web/**/*.tsx", "app/**/*.tsx"], languageOptions: parsing(["typescript", "jsx"]), ...hooks },
];
