// The onboarding page: the environment report, the usage-sharing question, the first
// Drop and, at all other times, the permission requests. Which view shows follows the
// back end's report and the user's own steps on this page (the page moves on at once
// and does not wait for the answers). Session titles and folders come from terminals
// and are only ever rendered as text.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { shownSentence } from '../../shared/outside_name';
import type { AppSnapshot, PermissionEntry } from '../../shared/snapshot';
import { agentLabel, containerLabel, sessionAlias } from '../../shared/session_display';
import { useSnapshot, type SnapshotStore } from '../../shared/snapshot_store';
import {
  disclosureLoaded,
  TelemetryDisclosureSection,
  useTelemetryDisclosure,
  type DisclosureState,
} from '../../shared/telemetry_disclosure';
import {
  agentLines,
  chooseView,
  entriesNeedingAttention,
  floorAtRetry,
  floorFromAnswer,
  NO_STEPS,
  noSupportedTarget,
  reportRows,
  shouldPoll,
  type EnvironmentReport,
  type LocalSteps,
  type ReportRow,
  type RetryFloor,
} from './onboarding_model';
import { ONBOARDING_TEXTS, PERMISSION_LOG, REPORT_LOG, rejected } from './texts';

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface OnboardingEnvironment {
  invoke: Invoke;
}

// Re-fetch after this long while a row of the report view is still pending.
export const POLL_MS = 1000;

const T = ONBOARDING_TEXTS;

function asReport(value: unknown): EnvironmentReport | null {
  const candidate = value as Partial<EnvironmentReport> | null;
  if (candidate === null || typeof candidate !== 'object' || !Array.isArray(candidate.transports)) return null;
  return candidate as EnvironmentReport;
}

function useEnvironmentReport(invoke: Invoke, snapshot: AppSnapshot | null) {
  const [report, setReport] = useState<EnvironmentReport | null>(null);
  const [steps, setSteps] = useState<LocalSteps>(NO_STEPS);
  const [retryFloor, setRetryFloor] = useState<RetryFloor>({});
  const [pollTick, setPollTick] = useState(0);
  const [fetchCount, setFetchCount] = useState(0);
  const revision = snapshot?.revision ?? null;

  // Answers are kept in the order their fetches were made: an earlier fetch's late answer
  // never replaces a later one's, yet an answer still counts when a newer fetch has only
  // started (snapshots can follow each other faster than the answers come back).
  const fetches = useRef({ made: 0, stored: 0 });
  useEffect(() => {
    const order = ++fetches.current.made;
    invoke('get_environment_report')
      .then(
        (answer) => {
          if (order < fetches.current.stored) return;
          fetches.current.stored = order;
          setReport(asReport(answer));
        },
        // The previous report stays; polling goes on.
        (error: unknown) => console.error(rejected(REPORT_LOG, 'get_environment_report'), error),
      )
      .finally(() => setFetchCount((count) => count + 1));
  }, [invoke, revision, pollTick]);

  const view = chooseView(report, steps, snapshot);
  const rows = useMemo(() => reportRows(report, snapshot, retryFloor), [report, snapshot, retryFloor]);
  const poll = shouldPoll(view, snapshot, rows);
  useEffect(() => {
    if (!poll) return;
    const timer = setTimeout(() => setPollTick((tick) => tick + 1), POLL_MS);
    return () => clearTimeout(timer);
  }, [poll, fetchCount]);

  const send = useCallback(
    (command: string, args?: Record<string, unknown>) => {
      invoke(command, args).catch((error: unknown) => console.error(rejected(REPORT_LOG, command), error));
    },
    [invoke],
  );

  const retry = () => {
    setRetryFloor(floorAtRetry(report));
    invoke('retry_environment_scan').then(
      (answer) => setRetryFloor(floorFromAnswer(asReport(answer))),
      (error: unknown) => {
        console.error(rejected(REPORT_LOG, 'retry_environment_scan'), error);
        setRetryFloor({});
      },
    );
  };
  const acknowledge = () => {
    setSteps((current) => ({ ...current, acknowledged: true }));
    send('acknowledge_environment_report');
  };
  const answerConsent = (decision: 'granted' | 'declined' | null) => {
    setSteps((current) => ({ ...current, consentAnswered: true }));
    send('answer_telemetry_consent', { decision });
  };
  const complete = () => {
    setSteps((current) => ({ ...current, completed: true }));
    send('complete_onboarding');
  };

  return { report, view, rows, retry, acknowledge, answerConsent, complete };
}

function usePermissionActions(invoke: Invoke) {
  return useMemo(() => {
    const send = (command: string, args?: Record<string, unknown>) => {
      invoke(command, args).catch((error: unknown) => console.error(rejected(PERMISSION_LOG, command), error));
    };
    return {
      answer: (promptId: string, allow: boolean) => send('answer_permission_prompt', { promptId, allow }),
      openSettings: (requirement: string) => send('open_permission_settings', { requirement }),
      recheck: () => send('recheck_permissions'),
    };
  }, [invoke]);
}

// A heading that takes keyboard focus when its view is shown.
function FocusedHeading({ id, text }: { id: string; text: string }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <h1 id={id} ref={heading} tabIndex={-1} className="onboarding__heading">
      {text}
    </h1>
  );
}

function Status({ text }: { text: string }) {
  return (
    <p role="status" className="onboarding__status">
      {text}
    </p>
  );
}

function NoTargetGuide() {
  return (
    <div className="onboarding__guide">
      <p>{T.guide.noTarget}</p>
      <p>
        {T.guide.captureBefore}
        <strong>{T.guide.copyPath}</strong>
        {T.guide.captureAfter}
      </p>
    </div>
  );
}

function Row({ label, verdict, detail, group, transport }: { label: string; verdict: string; detail: string | null; group?: string; transport?: string }) {
  const live = verdict === T.checking;
  return (
    <div className="onboarding__row" data-transport={transport} data-group={group}>
      <span className="onboarding__row-label">{label}</span>
      <div className="onboarding__row-body">
        <span className="onboarding__verdict" role={live ? 'status' : undefined}>
          {verdict}
        </span>
        {detail !== null && <span className="onboarding__detail">{detail}</span>}
      </div>
    </div>
  );
}

function Section({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <section className="onboarding__section" aria-label={label}>
      <h2 className="onboarding__section-label">{label}</h2>
      {children}
    </section>
  );
}

function ReportRowView({ row }: { row: ReportRow }) {
  return <Row label={row.name} verdict={row.verdict} detail={row.detail} group={row.group} transport={row.transport} />;
}

function ReportView({
  snapshot,
  report,
  rows,
  onRetry,
  onContinue,
}: {
  snapshot: AppSnapshot | null;
  report: EnvironmentReport | null;
  rows: ReportRow[];
  onRetry: () => void;
  onContinue: () => void;
}) {
  const settled = rows.filter((row) => row.group !== 'failed');
  const failed = rows.filter((row) => row.group === 'failed');
  return (
    <main className="onboarding" aria-labelledby="environment-title" data-view="report">
      <p className="onboarding__eyebrow">{T.welcome}</p>
      <h1 id="environment-title" className="onboarding__heading">
        {T.report.heading}
      </h1>
      {snapshot === null ? (
        <Status text={T.checking} />
      ) : (
        <>
          <Section label={T.report.terminals}>
            {settled.map((row) => (
              <ReportRowView key={row.transport} row={row} />
            ))}
          </Section>
          {failed.length > 0 && (
            <Section label={T.report.couldNotScan}>
              {failed.map((row) => (
                <ReportRowView key={row.transport} row={row} />
              ))}
            </Section>
          )}
          <Section label={T.report.agents}>
            {agentLines(snapshot).map((line) => (
              <Row key={line.label} label={line.label} verdict={line.text} detail={null} />
            ))}
          </Section>
          {noSupportedTarget(report, rows) && <NoTargetGuide />}
        </>
      )}
      <div className="onboarding__actions">
        <button type="button" onClick={onRetry}>
          {T.report.retry}
        </button>
        <button type="button" className="onboarding__primary" onClick={onContinue}>
          {T.report.continue}
        </button>
      </div>
    </main>
  );
}

function UsageView({ disclosure, onAnswer }: { disclosure: DisclosureState; onAnswer: (decision: 'granted' | 'declined' | null) => void }) {
  const loaded = disclosureLoaded(disclosure);
  return (
    <main className="onboarding" aria-labelledby="telemetry-consent-title" data-view="usage">
      <p className="onboarding__eyebrow">{T.welcome}</p>
      <FocusedHeading id="telemetry-consent-title" text={T.usage.heading} />
      <p className="onboarding__introduction">{T.usage.introduction}</p>
      <TelemetryDisclosureSection state={disclosure} />
      <div className="onboarding__actions">
        <button type="button" disabled={!loaded} onClick={() => onAnswer('granted')}>
          {T.usage.share}
        </button>
        <button type="button" disabled={!loaded} onClick={() => onAnswer('declined')}>
          {T.usage.decline}
        </button>
        <button type="button" onClick={() => onAnswer(null)}>
          {T.usage.skip}
        </button>
      </div>
    </main>
  );
}

function FirstDropView({ snapshot, onDone }: { snapshot: AppSnapshot | null; onDone: () => void }) {
  const attachable = snapshot?.sessions.filter((session) => session.attachability === 'attachable') ?? [];
  let body;
  if (snapshot === null) body = <Status text={T.firstDrop.loading} />;
  else if (attachable.length === 0) body = <NoTargetGuide />;
  else {
    body = (
      <Section label={T.firstDrop.sessions}>
        {attachable.map((session) => (
          <Row
            key={`${session.key.transport} ${session.key.id} ${session.key.generation}`}
            label={agentLabel(session.agent)}
            verdict={sessionAlias(session)}
            detail={containerLabel(session)}
            transport={session.key.transport}
          />
        ))}
      </Section>
    );
  }
  return (
    <main className="onboarding" aria-labelledby="first-drop-title" data-view="firstDrop">
      <p className="onboarding__eyebrow">{T.welcome}</p>
      <FocusedHeading id="first-drop-title" text={T.firstDrop.heading} />
      <p className="onboarding__introduction">{T.firstDrop.introduction}</p>
      {body}
      <p className="onboarding__how-to">{T.firstDrop.howTo}</p>
      <div className="onboarding__actions">
        <button type="button" className="onboarding__primary" onClick={onDone}>
          {T.firstDrop.done}
        </button>
      </div>
    </main>
  );
}

function Fact({ label, value, path = false }: { label: string; value: string; path?: boolean }) {
  return (
    <>
      <dt className="onboarding__fact-label">{label}</dt>
      <dd className={path ? 'onboarding__fact onboarding__path' : 'onboarding__fact'}>{value}</dd>
    </>
  );
}

function PermissionCard({ entry, actions }: { entry: PermissionEntry; actions: ReturnType<typeof usePermissionActions> }) {
  const facts = T.permissions.facts;
  const target = entry.targetApp;
  const headingId = `permission-${entry.requirement}`;
  return (
    <article className="onboarding__card" aria-labelledby={headingId} data-requirement={entry.requirement}>
      <h2 id={headingId} className="onboarding__card-heading">
        {target}
      </h2>
      <dl className="onboarding__facts">
        <Fact label={facts.permission} value={entry.service} />
        <Fact label={facts.state} value={entry.state} />
        <Fact label={facts.purpose} value={entry.purpose} />
        <Fact label={facts.target} value={target} />
        <Fact label={facts.ifDeclined} value={entry.denialResult} />
        {entry.reason !== null && entry.reason !== undefined && <Fact label={facts.reason} value={shownSentence(entry.reason)} />}
        <Fact label={facts.systemSettings} value={entry.systemSettingsPath} path />
      </dl>
      {entry.prompt && (
        <div role="group" aria-label={T.permissions.respondGroup(target)} className="onboarding__actions">
          <button type="button" className="onboarding__primary" onClick={() => actions.answer(entry.prompt!.id, true)}>
            {T.permissions.allow}
          </button>
          <button type="button" onClick={() => actions.answer(entry.prompt!.id, false)}>
            {T.permissions.notNow}
          </button>
        </div>
      )}
      {(entry.state === 'denied' || entry.state === 'revoked') && (
        <div role="group" aria-label={T.permissions.fixGroup(target)} className="onboarding__actions">
          <button type="button" onClick={() => actions.openSettings(entry.requirement)}>
            {T.permissions.openSettings(target)}
          </button>
          <button type="button" onClick={actions.recheck}>
            {T.permissions.checkAgain}
          </button>
        </div>
      )}
    </article>
  );
}

function PermissionView({ snapshot, invoke }: { snapshot: AppSnapshot | null; invoke: Invoke }) {
  const actions = usePermissionActions(invoke);
  const entries = entriesNeedingAttention(snapshot);
  let body;
  if (snapshot === null) body = <Status text={T.permissions.noSnapshot} />;
  else if (entries.length === 0) body = <Status text={T.permissions.nothingNeeded} />;
  else body = entries.map((entry) => <PermissionCard key={entry.requirement} entry={entry} actions={actions} />);
  return (
    <main
      className="onboarding"
      aria-labelledby="onboarding-title"
      data-view="permissions"
      data-revision={snapshot?.revision}
    >
      <p className="onboarding__eyebrow">{T.permissions.eyebrow}</p>
      <h1 id="onboarding-title" className="onboarding__heading">
        {T.permissions.heading}
      </h1>
      <p className="onboarding__introduction">{T.permissions.introduction}</p>
      {body}
    </main>
  );
}

export function OnboardingApp({ env, store }: { env: OnboardingEnvironment; store?: SnapshotStore }) {
  const snapshot = useSnapshot(store);
  const disclosure = useTelemetryDisclosure(env.invoke);
  const onboarding = useEnvironmentReport(env.invoke, snapshot);
  switch (onboarding.view) {
    case 'report':
      return (
        <ReportView
          snapshot={snapshot}
          report={onboarding.report}
          rows={onboarding.rows}
          onRetry={onboarding.retry}
          onContinue={onboarding.acknowledge}
        />
      );
    case 'usage':
      return <UsageView disclosure={disclosure} onAnswer={onboarding.answerConsent} />;
    case 'firstDrop':
      return <FirstDropView snapshot={snapshot} onDone={onboarding.complete} />;
    default:
      return <PermissionView snapshot={snapshot} invoke={env.invoke} />;
  }
}
