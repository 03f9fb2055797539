// The toast page's entry: the toast on the page's own bridge and snapshot store.
import { createRoot } from 'react-dom/client';
import { invoke } from '../../shared/bridge';
import { snapshotStore } from '../../shared/snapshot_store';
import '../../shared/tokens.css';
import { ToastApp } from './toast_app';
import './toast.css';

createRoot(document.getElementById('root')!).render(<ToastApp env={{ invoke }} store={snapshotStore()} />);
