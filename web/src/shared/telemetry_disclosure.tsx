// The usage-sharing disclosure: what usage sharing sends and what it never collects, as
// the back end describes it. Shared by the onboarding and settings pages: the page
// creates the state once (`useTelemetryDisclosure`) and renders the section with it, so
// that the page's own buttons can wait for the list to load.
import { useEffect, useState } from 'react';
import './telemetry_disclosure.css';

export interface TelemetryDisclosureItem {
  id: string;
  label: string;
  detail: string;
  fields: string[];
}

export interface TelemetryDisclosure {
  notice: string;
  collected: TelemetryDisclosureItem[];
  neverCollected: TelemetryDisclosureItem[];
}

export interface DisclosureState {
  disclosure: TelemetryDisclosure | null;
  failed: boolean;
}

export const DISCLOSURE_TEXTS = {
  section: 'Usage sharing',
  loading: 'Loading the list…',
  failed: 'The list could not be loaded. Restart Tarnwick to try again.',
  collected: 'Shared if you opt in',
  neverCollected: 'Never collected',
} as const;

export const DISCLOSURE_FAILED = 'tarnwick/useTelemetryDisclosure: get_telemetry_disclosure failed';

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

function isDisclosure(value: unknown): value is TelemetryDisclosure {
  const candidate = value as Partial<TelemetryDisclosure> | null;
  return (
    candidate !== null &&
    typeof candidate === 'object' &&
    typeof candidate.notice === 'string' &&
    Array.isArray(candidate.collected) &&
    Array.isArray(candidate.neverCollected)
  );
}

// Asks once, when the page starts; an answer that is not a disclosure counts as none.
export function useTelemetryDisclosure(invoke: Invoke): DisclosureState {
  const [state, setState] = useState<DisclosureState>({ disclosure: null, failed: false });
  useEffect(() => {
    let live = true;
    invoke('get_telemetry_disclosure').then(
      (answer) => {
        if (live) setState({ disclosure: isDisclosure(answer) ? answer : null, failed: false });
      },
      (error: unknown) => {
        console.error(DISCLOSURE_FAILED, error);
        if (live) setState({ disclosure: null, failed: true });
      },
    );
    return () => {
      live = false;
    };
  }, [invoke]);
  return state;
}

export const disclosureLoaded = (state: DisclosureState): boolean => state.disclosure !== null;

function ItemList({ id, heading, items, level }: { id: string; heading: string; items: TelemetryDisclosureItem[]; level: 2 | 3 }) {
  const Heading = level === 3 ? 'h3' : 'h2';
  return (
    <>
      <Heading id={id} className="telemetry-disclosure__heading">
        {heading}
      </Heading>
      <ul className="telemetry-disclosure__list" aria-labelledby={id}>
        {items.map((item) => (
          <li key={item.id} className="telemetry-disclosure__item">
            <span className="telemetry-disclosure__label">{item.label}</span>
            <span className="telemetry-disclosure__detail">{item.detail}</span>
          </li>
        ))}
      </ul>
    </>
  );
}

export function TelemetryDisclosureSection({ state, headingLevel = 2 }: { state: DisclosureState; headingLevel?: 2 | 3 }) {
  let body;
  if (state.failed) {
    body = (
      <p role="alert" className="telemetry-disclosure__status">
        {DISCLOSURE_TEXTS.failed}
      </p>
    );
  } else if (state.disclosure === null) {
    body = (
      <p role="status" className="telemetry-disclosure__status">
        {DISCLOSURE_TEXTS.loading}
      </p>
    );
  } else {
    body = (
      <>
        <p className="telemetry-disclosure__notice">{state.disclosure.notice}</p>
        <ItemList
          id="telemetry-disclosure-collected"
          heading={DISCLOSURE_TEXTS.collected}
          items={state.disclosure.collected}
          level={headingLevel}
        />
        <ItemList
          id="telemetry-disclosure-never"
          heading={DISCLOSURE_TEXTS.neverCollected}
          items={state.disclosure.neverCollected}
          level={headingLevel}
        />
      </>
    );
  }
  return (
    <section className="telemetry-disclosure" aria-label={DISCLOSURE_TEXTS.section}>
      {body}
    </section>
  );
}
