// The launcher: the page that stands for the menu-bar item on Linux.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { LAUNCHER_TEXTS } from './texts';
import { connectionState, onConnectionChange } from '../../shared/bridge';
import './launcher.css';

function LauncherPage() {
  const [state, setState] = useState(connectionState());
  useEffect(() => onConnectionChange(setState), []);
  return (
    <main className="launcher">
      <h1>{LAUNCHER_TEXTS.title}</h1>
      {state === 'connected' && <p>{LAUNCHER_TEXTS.connected}</p>}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<LauncherPage />);
