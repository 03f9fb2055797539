// The settings page's entry: the page on its window's bridge and snapshot store, and bare
// Escape closing the window.
import { createRoot } from 'react-dom/client';
import { invoke } from '../../shared/bridge';
import { snapshotStore } from '../../shared/snapshot_store';
import { installWindowEsc } from '../../shared/window_esc';
import '../../shared/tokens.css';
import '../../shared/history_controls.css';
import { SettingsApp } from './settings_app';
import './settings.css';

const env = { invoke, writeClipboard: (text: string) => navigator.clipboard.writeText(text) };

installWindowEsc();
createRoot(document.getElementById('root')!).render(<SettingsApp env={env} store={snapshotStore()} />);
