// The launcher: the page that stands for the menu-bar item on Linux. It shows the item's
// icon and menu (choosing a row is a click on it), a button per registered global
// shortcut (a press of that chord) and a link to each window's page. It reads what it
// shows from the window shell, again whenever the shell says it changed.
import { useCallback, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { LAUNCHER_TEXTS } from './texts';
import {
  acceleratorText,
  iconSource,
  windowName,
  type LauncherState,
  type MenuRow,
  type TrayItem,
} from './launcher_state';
import { connectionState, invoke, listen, onConnectionChange } from '../../shared/bridge';
import './launcher.css';

function Menu({
  item,
  live,
  onChoose,
}: {
  item: TrayItem;
  live: boolean;
  onChoose: (row: MenuRow) => void;
}) {
  return (
    <div className="launcher-item">
      <figure className="launcher-icon">
        <img src={iconSource(item.icon.png)} width={36} height={36} alt="" />
        <figcaption>{LAUNCHER_TEXTS.iconCaption(item.icon.variant)}</figcaption>
      </figure>
      <div className="launcher-menu" role="menu" aria-label={LAUNCHER_TEXTS.menuHeading}>
        {item.menu.map((row, index) =>
          row.separator ? (
            <hr key={`separator-${index}`} role="separator" />
          ) : (
            <button
              key={row.id}
              type="button"
              role="menuitem"
              disabled={!row.enabled || !live}
              onClick={() => onChoose(row)}
            >
              <span className="launcher-row-label">{row.label}</span>
              {row.accelerator !== null && (
                <kbd className="launcher-row-shortcut">{acceleratorText(row.accelerator)}</kbd>
              )}
            </button>
          ),
        )}
      </div>
    </div>
  );
}

function LauncherPage() {
  const [connection, setConnection] = useState(connectionState());
  const [state, setState] = useState<LauncherState | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const refresh = useCallback(() => {
    invoke<LauncherState>('plugin:launcher|state')
      .then((fresh) => {
        setState(fresh);
        setProblem(null);
      })
      .catch(() => setProblem(LAUNCHER_TEXTS.stateFailed));
  }, []);

  useEffect(() => onConnectionChange(setConnection), []);
  useEffect(() => {
    if (connection === 'connected') refresh();
  }, [connection, refresh]);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    listen('launcher-changed', refresh)
      .then((unlisten) => {
        if (ended) unlisten();
        else stop = unlisten;
      })
      .catch(() => undefined);
    return () => {
      ended = true;
      stop?.();
    };
  }, [refresh]);

  const choose = (item: TrayItem, row: MenuRow) => {
    invoke<boolean>('plugin:launcher|choose', { item: item.id, row: row.id })
      .then((taken) => setProblem(taken ? null : LAUNCHER_TEXTS.notChosen(row.label)))
      .catch(() => setProblem(LAUNCHER_TEXTS.notChosen(row.label)));
  };
  const press = (chord: string) => {
    invoke<boolean>('plugin:launcher|press', { chord })
      .then((taken) => setProblem(taken ? null : LAUNCHER_TEXTS.notChosen(chord)))
      .catch(() => setProblem(LAUNCHER_TEXTS.notChosen(chord)));
  };

  return (
    <main className="launcher">
      <h1>{LAUNCHER_TEXTS.title}</h1>
      {connection === 'connected' && <p>{LAUNCHER_TEXTS.connected}</p>}
      <p className="launcher-intro">{LAUNCHER_TEXTS.intro}</p>
      {problem !== null && (
        <p className="launcher-problem" role="alert">
          {problem}
        </p>
      )}
      {state !== null && (
        <>
          <section aria-labelledby="launcher-menu-heading">
            <h2 id="launcher-menu-heading">{LAUNCHER_TEXTS.menuHeading}</h2>
            {state.trayItems.length === 0 && <p>{LAUNCHER_TEXTS.noTrayItem}</p>}
            {state.trayItems.map((item) => (
              <Menu
                key={item.id}
                item={item}
                live={connection === 'connected'}
                onChoose={(row) => choose(item, row)}
              />
            ))}
          </section>
          <section aria-labelledby="launcher-shortcuts-heading">
            <h2 id="launcher-shortcuts-heading">{LAUNCHER_TEXTS.shortcutsHeading}</h2>
            {state.hotKeys.length === 0 ? (
              <p>{LAUNCHER_TEXTS.noShortcuts}</p>
            ) : (
              <ul className="launcher-shortcuts">
                {state.hotKeys.map((chord) => (
                  <li key={chord}>
                    <button
                      type="button"
                      disabled={connection !== 'connected'}
                      onClick={() => press(chord)}
                    >
                      {LAUNCHER_TEXTS.pressShortcut(chord)}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
          <section aria-labelledby="launcher-windows-heading">
            <h2 id="launcher-windows-heading">{LAUNCHER_TEXTS.windowsHeading}</h2>
            {state.windows.length === 0 ? (
              <p>{LAUNCHER_TEXTS.noWindows}</p>
            ) : (
              <ul className="launcher-windows">
                {state.windows.map((window) => (
                  <li key={window.label} data-label={window.label}>
                    <a href={window.url} target={`tarnwick-${window.label}`} rel="noopener">
                      {windowName(window)}
                    </a>{' '}
                    <code>{window.label}</code>{' '}
                    <span className="launcher-window-state">
                      {window.visible ? LAUNCHER_TEXTS.shown : LAUNCHER_TEXTS.hidden}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </>
      )}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<LauncherPage />);
