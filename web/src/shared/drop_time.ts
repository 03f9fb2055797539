// How the pages write the time of a Drop: the user's locale, a medium date and a short
// time. A text that is not a date is shown as it came. Pure but for the locale.

const FORMAT = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

export function dropTime(at: string, format: Intl.DateTimeFormat = FORMAT): string {
  const millis = Date.parse(at);
  return Number.isNaN(millis) ? at : format.format(new Date(millis));
}
