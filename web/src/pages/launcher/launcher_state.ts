// What the launcher page shows, as the window shell answers "plugin:launcher|state", and
// the pure helpers that turn it into the page's rows.

export interface MenuRow {
  id: string;
  label: string;
  separator: boolean;
  enabled: boolean;
  accelerator: string | null;
}

export interface TrayItem {
  id: string;
  icon: { variant: string; png: string; template: boolean };
  menuOnLeftClick: boolean;
  menu: MenuRow[];
}

export interface LauncherWindow {
  label: string;
  title: string;
  url: string;
  visible: boolean;
}

export interface LauncherState {
  trayItems: TrayItem[];
  hotKeys: string[];
  windows: LauncherWindow[];
}

// The shortcut as this desktop's keyboard writes it: the command key is Ctrl here.
export function acceleratorText(accelerator: string | null): string | null {
  if (accelerator === null) return null;
  return accelerator.replace(/\bCmdOrCtrl\b/g, 'Ctrl').replace(/\bCommandOrControl\b/g, 'Ctrl');
}

// The icon as an image address: the PNG's bytes, never a link elsewhere.
export function iconSource(png: string): string {
  return `data:image/png;base64,${png}`;
}

// The name a window is listed under: its title, else its label.
export function windowName(window: LauncherWindow): string {
  return window.title.trim() === '' ? window.label : window.title;
}
