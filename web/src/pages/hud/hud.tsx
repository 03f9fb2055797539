// The HUD page's entry: the panel on the page's own bridge and snapshot store.
import { createRoot } from 'react-dom/client';
import { invoke, onFileDrag } from '../../shared/bridge';
import type { CapturePreview } from '../../shared/capture_previews';
import { snapshotStore } from '../../shared/snapshot_store';
import '../../shared/tokens.css';
import { HudApp } from './hud_app';
import type { HudEnvironment } from './hud_panel';
import './hud.css';

const env: HudEnvironment = {
  invoke,
  onFileDrag,
  loadPreview: (captureId) => invoke<CapturePreview>('get_capture_preview', { captureId }),
};

createRoot(document.getElementById('root')!).render(<HudApp env={env} store={snapshotStore()} />);
