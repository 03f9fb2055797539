// The pages' build: one HTML entry per window page, scripts and styles as files of
// their own (the window shell's security policy allows no inline code).
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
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
      },
    },
  },
});
