// How the history and settings pages write counts and sizes: "1 Drop", "2 Drops",
// "1.5 MB". Pure.

// The number, one blank and the word, with an "s" unless the number is 1.
export function pluralForm(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

const UNITS = ['KB', 'MB', 'GB'];

// Below 1024 bytes a count of bytes; otherwise divided by 1024 until below 1024 or GB
// is reached, with one decimal.
export function byteSize(bytes: number): string {
  if (bytes < 1024) return pluralForm(bytes, 'byte');
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}
