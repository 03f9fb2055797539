import { describe, expect, it } from 'vitest';
import { folderDisplay } from './folder_display';

describe('folderDisplay', () => {
  it.each([
    ['a macOS home folder', '/Users/ana/Library/Caches/tarnwick/captures', '~/Library/Caches/tarnwick/captures'],
    ['a Linux home folder', '/home/ana/.cache/tarnwick/captures', '~/.cache/tarnwick/captures'],
    ['the home folder itself', '/home/ana', '~'],
    // Only the account's own folder is shortened, never a longer name that begins alike.
    ['only at the start', '/srv/home/ana/captures', '/srv/home/ana/captures'],
    ['the accounts folder alone', '/home/', '/home/'],
    ['elsewhere', '/var/cache/tarnwick', '/var/cache/tarnwick'],
  ])('%s', (_why, path, shown) => {
    expect(folderDisplay(path)).toBe(shown);
  });
});
