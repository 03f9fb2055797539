// The fixed texts of the launcher page.
export const LAUNCHER_TEXTS = {
  title: 'Tarnwick',
  connected: 'Tarnwick is running.',
};
