// The about page's own texts.
export const ABOUT_TEXTS = {
  title: 'About Tarnwick',
  unavailable: 'About information is unavailable.',
  version: (version: string) => `Version ${version}`,
  support: 'Support Tarnwick',
  feedback: 'Feedback: ',
  // The address `open_feedback_mail` writes to.
  feedbackAddress: 'feedback@tarnwick.app',
  donationRejected: '[donation] open_donation_page was rejected',
  feedbackRejected: '[about] open_feedback_mail was rejected',
};
