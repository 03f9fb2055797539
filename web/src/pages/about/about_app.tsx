// The about page: the application's icon, name, version and copyright line, and the two
// links to the donation page and a feedback mail. The facts are read once, when the
// window's data has arrived; without them the page says so and the links still work.
import { useEffect, useState } from 'react';
import type { Invoke } from '../../shared/recent_drops_source';
import { useSnapshot, type SnapshotStore } from '../../shared/snapshot_store';
import { readAboutFacts, reportAboutReading, type AboutReading } from './about_facts';
import icon from './128x128@2x.png';
import { ABOUT_TEXTS as T } from './texts';

export interface AboutEnvironment {
  invoke: Invoke;
  // Settles with the value of `window.__TARNWICK_ABOUT__` once the window's data is in.
  readPayload(): Promise<unknown>;
}

export function AboutApp({ env, store }: { env: AboutEnvironment; store: SnapshotStore }) {
  // Subscribed for the theme only; no snapshot field is read here.
  useSnapshot(store);
  const [reading, setReading] = useState<AboutReading | null>(null);

  useEffect(() => {
    let live = true;
    void env.readPayload().then((payload) => {
      const read = readAboutFacts(payload);
      reportAboutReading(read);
      if (live) setReading(read);
    });
    return () => {
      live = false;
    };
  }, [env]);

  const open = (command: string, rejected: string) =>
    env.invoke(command).catch(() => console.error(rejected));

  const facts = reading?.facts ?? null;
  return (
    <main className="about-window">
      <img className="about-icon" src={icon} alt="" width={64} height={64} />
      {reading !== null && facts === null && <p className="about-meta">{T.unavailable}</p>}
      {facts !== null && (
        <>
          <h1 className="about-name">{facts.name}</h1>
          <p className="about-version">{T.version(facts.version)}</p>
          {facts.copyright !== null && <p className="about-meta">{facts.copyright}</p>}
        </>
      )}
      <p className="about-meta">
        <button type="button" className="about-link" onClick={() => void open('open_donation_page', T.donationRejected)}>
          {T.support}
        </button>
      </p>
      <p className="about-meta">
        {T.feedback}
        <button type="button" className="about-link" onClick={() => void open('open_feedback_mail', T.feedbackRejected)}>
          {T.feedbackAddress}
        </button>
      </p>
    </main>
  );
}
