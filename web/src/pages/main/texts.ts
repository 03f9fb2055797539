// The fixed texts of the main window's page.
export const MAIN_TEXTS = {
  title: 'Tarnwick',
  body: 'Tarnwick is running.',
};
