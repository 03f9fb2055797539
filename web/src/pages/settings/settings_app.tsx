// The settings page: every preference as a row under its group heading, and the richer
// sections (open at login, screenshot retention, keyboard shortcuts, remote hosts,
// prompt templates, deleting everything, usage sharing, diagnostics). Rows show the
// snapshot's settings and write back through `update_settings`. The page keeps its forms
// and texts while its window is hidden and shown again.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { DeletionDialog } from '../../shared/deletion_dialog';
import { useDeletionFlow } from '../../shared/deletion_flow';
import type { HistoryDeletionPreview, HistoryDeletionRequest, HistoryDeletionResult } from '../../shared/history_types';
import { shownSentence } from '../../shared/outside_name';
import { pluralForm } from '../../shared/plural_form';
import { answerOf, asAppError, DELETION_FAILED, errorLine, type Invoke } from '../../shared/recent_drops_source';
import { retentionChoices, retentionSentence } from '../../shared/retention';
import type { AppSnapshot } from '../../shared/snapshot';
import { useSnapshot, type SnapshotStore } from '../../shared/snapshot_store';
import { TelemetryDisclosureSection, useTelemetryDisclosure } from '../../shared/telemetry_disclosure';
import { DefaultTemplate } from './default_template';
import { OpenAtLogin } from './open_at_login';
import { PreferenceRowView } from './preference_controls';
import { usePreferenceWrite } from './preference_write';
import { RemoteHosts } from './remote_hosts';
import { GROUPS, rowById, type GroupSection } from './settings_model';
import { ShortcutTable } from './shortcut_table';
import { TemplateLibrary } from './template_library';
import { LOG, REVEAL_LOGS_FAILED, SETTINGS_TEXTS as T } from './texts';

export interface SettingsEnvironment {
  invoke: Invoke;
  writeClipboard(text: string): Promise<void>;
}

// The log folder, asked once when the page starts: it does not move while Tarnwick runs.
function useLogLocation(invoke: Invoke): string {
  const [location, setLocation] = useState('');
  useEffect(() => {
    let live = true;
    invoke('get_diagnostic_log_location').then(
      (answer) => {
        if (live && typeof answer === 'string') setLocation(answer);
      },
      (error: unknown) => console.error(`${LOG.window} get_diagnostic_log_location failed`, error),
    );
    return () => {
      live = false;
    };
  }, [invoke]);
  return location;
}

function Diagnostics({ invoke, snapshot }: { invoke: Invoke; snapshot: AppSnapshot }) {
  const location = useLogLocation(invoke);
  const [alert, setAlert] = useState('');
  const reveals = useRef(0);
  const reveal = () => {
    const mine = ++reveals.current;
    setAlert('');
    invoke('reveal_diagnostic_logs').catch((rejection: unknown) => {
      if (mine === reveals.current) setAlert(errorLine(asAppError(rejection, REVEAL_LOGS_FAILED)));
    });
  };
  const problems = snapshot.health ?? [];
  return (
    <section className="settings-section" aria-label={T.logLocation}>
      <p className="settings-row-label">{T.logLocation}</p>
      <p className="settings-data">{location === '' ? T.locationUnavailable : location}</p>
      <p className="settings-row-description">{T.logLimits}</p>
      <p className="settings-row-label">{T.currentProblems}</p>
      {problems.length === 0 ? (
        <p>{T.noProblems}</p>
      ) : (
        <ul className="settings-problems">
          {problems.map((entry) => (
            <li key={entry.id}>{shownSentence(`${entry.message} ${entry.userAction}`)}</li>
          ))}
        </ul>
      )}
      <button type="button" className="history-button" onClick={reveal}>
        {T.showInFinder}
      </button>
      <p className="settings-alert" role="alert">
        {alert}
      </p>
    </section>
  );
}

function ReportLines({ status, alert }: { status: string; alert: string }) {
  return (
    <>
      <p className="settings-status" role="status">
        {status}
      </p>
      <p className="settings-alert" role="alert">
        {alert}
      </p>
    </>
  );
}

export function SettingsApp({ env, store }: { env: SettingsEnvironment; store: SnapshotStore }) {
  const snapshot = useSnapshot(store);
  const { write, refusal } = usePreferenceWrite(env.invoke, snapshot);
  const disclosure = useTelemetryDisclosure(env.invoke);
  const retentionSelect = useRef<HTMLSelectElement>(null);
  const deleteAllButton = useRef<HTMLButtonElement>(null);
  // Which section's report lines show the last deletion: both sections share one flow,
  // so a plan of either overtakes the other's.
  const [reportIn, setReportIn] = useState<'retention' | 'all'>('retention');

  const flow = useDeletionFlow({
    planDeletion: (request: HistoryDeletionRequest) =>
      answerOf<HistoryDeletionPreview>(env.invoke, 'plan_history_deletion', { request }, DELETION_FAILED),
    deleteHistory: (request: HistoryDeletionRequest) =>
      answerOf<HistoryDeletionResult>(env.invoke, 'delete_history', { request }, DELETION_FAILED),
    restoreFocus: (_after, remembered) => {
      const target = remembered?.isConnected ? remembered : reportIn === 'all' ? deleteAllButton.current : retentionSelect.current;
      target?.focus();
    },
  });

  if (snapshot === null) return <p className="settings-waiting">{T.noSnapshot}</p>;
  const settings = snapshot.settings;
  const retentionDays = settings.retentionDays;
  const noReport = { status: '', alert: '' };

  const sections: Record<GroupSection, ReactNode> = {
    openAtLogin: <OpenAtLogin invoke={env.invoke} />,
    retention: (
      <div className="settings-section">
        <div className="settings-row">
          <div className="settings-row-text">
            <label htmlFor="settings-retention" className="settings-row-label">
              {T.keepScreenshotsFor}
            </label>
            <p className="settings-row-description">
              {retentionSentence(retentionDays)} {T.retentionHelp}
            </p>
          </div>
          <div className="settings-row-control">
            <span className="settings-select">
              <select
                id="settings-retention"
                ref={retentionSelect}
                value={retentionDays}
                onChange={(event) => {
                  setReportIn('retention');
                  flow.changeRetention(Number(event.target.value), retentionDays);
                }}
              >
                {retentionChoices(retentionDays).map((days) => (
                  <option key={days} value={days}>
                    {pluralForm(days, 'day')}
                  </option>
                ))}
              </select>
              <span className="settings-select-caret" aria-hidden="true">
                ▾
              </span>
            </span>
          </div>
        </div>
        <ReportLines {...(reportIn === 'retention' ? flow.report : noReport)} />
      </div>
    ),
    shortcuts: <ShortcutTable invoke={env.invoke} vimMode={settings.vimMode} />,
    remoteHosts: <RemoteHosts snapshot={snapshot} env={env} write={write} />,
    prompts: (
      <>
        <DefaultTemplate invoke={env.invoke} saved={settings.defaultPromptTemplate} write={write} />
        <TemplateLibrary invoke={env.invoke} library={settings.promptLibrary} />
      </>
    ),
    deleteAll: (
      <div className="settings-section">
        <p className="settings-row-description">{T.deleteAllDescription}</p>
        <ReportLines {...(reportIn === 'all' ? flow.report : noReport)} />
        <button
          ref={deleteAllButton}
          type="button"
          className="history-button history-button-danger"
          onClick={() => {
            setReportIn('all');
            flow.deleteAll();
          }}
        >
          {T.deleteAll}
        </button>
      </div>
    ),
    usageData: (
      <div className="settings-section">
        <TelemetryDisclosureSection state={disclosure} headingLevel={3} />
      </div>
    ),
    diagnostics: <Diagnostics invoke={env.invoke} snapshot={snapshot} />,
  };

  return (
    <main className="settings-window" data-revision={snapshot.revision}>
      <p className="settings-alert" role="alert">
        {refusal === null ? '' : errorLine(refusal)}
      </p>
      {GROUPS.map((group) => (
        <div key={group.id} role="group" className="settings-group" aria-labelledby={`settings-group-${group.id}`}>
          <h2 id={`settings-group-${group.id}`} className="settings-group-heading">
            {group.label}
          </h2>
          {group.rows.map((id) => (
            <PreferenceRowView key={id} row={rowById(id)} settings={settings} write={write} />
          ))}
          {group.section !== null && sections[group.section]}
        </div>
      ))}
      {flow.pending && <DeletionDialog deletion={flow.pending} onKeep={flow.keep} onConfirm={flow.confirm} />}
    </main>
  );
}
