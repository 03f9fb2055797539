// The about page's entry: the page on its window's bridge and snapshot store, and bare
// Escape closing the window. The window's data sets `window.__TARNWICK_ABOUT__` when the
// page connects; the facts are read then.
import { createRoot } from 'react-dom/client';
import { initialisationData, invoke } from '../../shared/bridge';
import { snapshotStore } from '../../shared/snapshot_store';
import { installWindowEsc } from '../../shared/window_esc';
import '../../shared/tokens.css';
import { AboutApp } from './about_app';
import './about.css';

const env = {
  invoke,
  readPayload: () =>
    initialisationData().then(() => (window as unknown as Record<string, unknown>).__TARNWICK_ABOUT__),
};

installWindowEsc();
createRoot(document.getElementById('root')!).render(<AboutApp env={env} store={snapshotStore()} />);
