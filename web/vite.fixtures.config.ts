// The browser tests' own pages, built apart from the application's pages into the
// folder the tests name.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  root: resolve(__dirname, 'fixtures'),
  plugins: [react()],
  build: {
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        bridge: resolve(__dirname, 'fixtures/bridge.html'),
        foundation: resolve(__dirname, 'fixtures/foundation.html'),
        previews: resolve(__dirname, 'fixtures/previews.html'),
        hud: resolve(__dirname, 'fixtures/hud.html'),
        toast: resolve(__dirname, 'fixtures/toast.html'),
        onboarding: resolve(__dirname, 'fixtures/onboarding.html'),
        settings: resolve(__dirname, 'fixtures/settings.html'),
      },
    },
  },
});
