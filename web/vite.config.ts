// The pages' build: one HTML entry per window page, scripts and styles as files of
// their own (the window shell's security policy allows no inline code). The C++ build
// embeds every file of dist/ into the executable; a page is added with one line in
// `input` below.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// Written last, once every file is in dist/: the C++ build embeds the pages again
// whenever it changes, and refuses a dist/ without it (src/app_context/CMakeLists.txt
// names the same file).
const BUILD_STAMP = '.page-build-complete';

function buildStamp(): Plugin {
  return {
    name: 'tarnwick-build-stamp',
    apply: 'build',
    writeBundle(options) {
      writeFileSync(resolve(options.dir ?? 'dist', BUILD_STAMP), `${new Date().toISOString()}\n`);
    },
  };
}

export default defineConfig({
  plugins: [react(), buildStamp()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        launcher: resolve(__dirname, 'launcher.html'),
        hud: resolve(__dirname, 'hud.html'),
        toast: resolve(__dirname, 'toast.html'),
        onboarding: resolve(__dirname, 'onboarding.html'),
        'spikes/hud-a11y/index': resolve(__dirname, 'spikes/hud-a11y/index.html'),
        history: resolve(__dirname, 'history.html'),
        about: resolve(__dirname, 'about.html'),
        settings: resolve(__dirname, 'settings.html'),
      },
    },
  },
});
