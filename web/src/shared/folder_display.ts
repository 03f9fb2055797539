// A folder as the pages show it: the account's home folder at its start written "~",
// for macOS accounts (/Users/{name}) and Linux accounts (/home/{name}) alike. Pure.
const HOME = /^\/(?:Users|home)\/[^/]+(?=\/|$)/;

export function folderDisplay(path: string): string {
  return path.replace(HOME, '~');
}
