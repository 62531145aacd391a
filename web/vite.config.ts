import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// `npm run stand-in` serves the page with the stand-in shell and its canned
// answers placed before the page's own script, so that the page runs in a
// plain browser as it would inside the desktop program.
function standInShell(): Plugin {
  return {
    name: 'velkaro-stand-in',
    transformIndexHtml(html) {
      const standIn = readFileSync(here('./tests/support/stand-in.js'), 'utf8');
      const fixtures = readFileSync(here('./tests/support/fixtures.js'), 'utf8');
      return html.replace(
        '<script type="module"',
        `<script>${standIn}\n${fixtures}\nwindow.__standIn.useFixtures();</script>\n    <script type="module"`,
      );
    },
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [react(), ...(mode === 'stand-in' ? [standInShell()] : [])],
  base: '/',
  server: { port: 3000, strictPort: true },
  build: {
    outDir: process.env.VELKARO_WEB_DIST ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    projects: [
      {
        extends: true,
        test: { name: 'unit', include: ['tests/unit/**/*.test.ts'], environment: 'node' },
      },
      {
        extends: true,
        test: {
          name: 'page',
          include: ['tests/page/**/*.test.ts'],
          environment: 'node',
          testTimeout: 30000,
          hookTimeout: 60000,
          // A busy two-core machine can take a while to draw a change.
          expect: { poll: { timeout: 5000 } },
        },
      },
    ],
  },
}));
