// Remote hosts: the SSH hosts Tarnwick drives, how their last check and staging went,
// the buttons that check, clean up and remove each one, the form that adds one, and how
// long staged images stay on the hosts. Every name, note, sentence and command comes from
// the user's SSH setup or the remote host: it is rendered as text only.
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { dropTime } from '../../shared/drop_time';
import { pluralForm } from '../../shared/plural_form';
import { asAppError, errorLine, type Invoke } from '../../shared/recent_drops_source';
import { Name, shownName, shownSentence } from '../../shared/outside_name';
import { isAppError } from '../../shared/session_display';
import type { AppSnapshot, RemoteHostCheck, RemoteHostConfig, RemoteHostHealth } from '../../shared/snapshot';
import type { WritePreference } from './preference_write';
import { stagingDays } from './settings_model';
import { LOG, REQUEST_FAILED, SETTINGS_TEXTS as T } from './texts';

export interface RemoteEnvironment {
  invoke: Invoke;
  writeClipboard(text: string): Promise<void>;
}

// A command's failure as the line shown beside its control, or null when it succeeded. A
// rejection that is not the command's own error is logged as unexpected.
async function run(invoke: Invoke, command: string, args: Record<string, unknown>): Promise<string | null> {
  try {
    await invoke(command, args);
    return null;
  } catch (rejection) {
    if (!isAppError(rejection)) console.error(`${LOG.remote} unexpected rejection of ${command}`, rejection);
    return errorLine(asAppError(rejection, REQUEST_FAILED));
  }
}

const hostName = (host: RemoteHostConfig) => host.label ?? host.alias;

function Fact({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="settings-fact">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function cleanupText(cleanup: NonNullable<RemoteHostHealth['lastCleanup']>): string {
  if (cleanup.result === 'removed') return T.removed(cleanup.count);
  return cleanup.result === 'left' ? T.cleanupLeft : T.cleanupFailed;
}

function HostEntry({
  host,
  check,
  health,
  env,
}: {
  host: RemoteHostConfig;
  check: RemoteHostCheck['state'] | null;
  health: RemoteHostHealth | null;
  env: RemoteEnvironment;
}) {
  const [alert, setAlert] = useState('');
  const name = hostName(host);
  // The name in the buttons' labels.
  const labelled = shownName(name);
  const act = async (command: string) => {
    setAlert('');
    const failure = await run(env.invoke, command, { alias: host.alias });
    if (failure !== null) setAlert(failure);
  };
  const copy = (command: string) => {
    setAlert('');
    env.writeClipboard(command).catch((error: unknown) => {
      console.error(`${LOG.remote} the command could not be copied`, error);
      setAlert(errorLine(REQUEST_FAILED));
    });
  };

  return (
    <li className="settings-host" data-alias={host.alias}>
      <p className="settings-host-name">
        <Name className="settings-data" text={name} />
        {host.label !== null && <Name className="settings-host-alias settings-data" text={host.alias} />}
      </p>
      {check?.state === 'checking' && <p role="status">{T.checking}</p>}
      {check?.state === 'connected' && (
        <>
          <p className="settings-host-state">{T.connected}</p>
          <dl className="settings-facts">
            <Fact label={T.hostName} value={<Name text={check.hostname} />} />
            <Fact label={T.user} value={<Name text={check.user} />} />
            <Fact label={T.port} value={check.port} />
          </dl>
          {check.note !== null && <p className="settings-data">{shownSentence(check.note)}</p>}
        </>
      )}
      {check?.state === 'failed' && (
        <div className="settings-host-failure">
          <p>{shownSentence(check.message)}</p>
          <p>{shownSentence(check.userAction)}</p>
          <p className="settings-command">
            <code className="settings-data">{check.command}</code>
            <button
              type="button"
              className="history-button"
              aria-label={T.copyLabel(labelled)}
              onClick={() => copy(check.command)}
            >
              {T.copy}
            </button>
          </p>
        </div>
      )}
      <dl className="settings-facts">
        <Fact label={T.lastScan} value={health?.lastScanAt ? dropTime(health.lastScanAt) : T.notScanned} />
        {health?.lastFailure && <Fact label={T.lastProblem} value={health.lastFailure.sentence} />}
        {health?.usage && (
          <Fact label={T.stagingUsage} value={`${pluralForm(health.usage.dirs, 'Drop folder')}, ${health.usage.kib} KiB`} />
        )}
        {health?.lastCleanup && <Fact label={T.lastCleanup} value={cleanupText(health.lastCleanup)} />}
        {health?.verify && <Fact label={T.verification} value={health.verify === 'sha256' ? T.sha256 : T.sizeOnly} />}
        {check?.state === 'connected' && (
          <Fact label={T.connectionSharing} value={check.multiplex === 'shared' ? T.sharingAvailable : T.sharingUnavailable} />
        )}
      </dl>
      <p className="settings-alert" role="alert">
        {alert}
      </p>
      <div className="settings-buttons">
        <button
          type="button"
          className="history-button"
          aria-label={T.checkLabel(labelled)}
          disabled={check?.state === 'checking'}
          onClick={() => void act('check_remote_host')}
        >
          {T.checkConnection}
        </button>
        <button type="button" className="history-button" aria-label={T.cleanUpLabel(labelled)} onClick={() => void act('sweep_remote_host')}>
          {T.cleanUp}
        </button>
        <button type="button" className="history-button history-button-danger" aria-label={T.removeLabel(labelled)} onClick={() => void act('remove_remote_host')}>
          {T.remove}
        </button>
      </div>
    </li>
  );
}

function AddHostForm({ invoke }: { invoke: Invoke }) {
  const [alias, setAlias] = useState('');
  const [label, setLabel] = useState('');
  const [alert, setAlert] = useState('');
  const ids = useId();
  // Only the newest add may empty the fields or show its failure.
  const adds = useRef(0);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const mine = ++adds.current;
    setAlert('');
    const failure = await run(invoke, 'add_remote_host', { alias, label: label === '' ? null : label });
    if (mine !== adds.current) return;
    if (failure !== null) {
      setAlert(failure);
      return;
    }
    setAlias('');
    setLabel('');
  };

  return (
    <form className="settings-form" onSubmit={(event) => void submit(event)}>
      <div className="settings-field">
        <label htmlFor={`${ids}-alias`}>{T.hostAlias}</label>
        <input
          id={`${ids}-alias`}
          value={alias}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(event) => setAlias(event.target.value)}
        />
      </div>
      <div className="settings-field">
        <label htmlFor={`${ids}-label`}>{T.hostLabel}</label>
        <input
          id={`${ids}-label`}
          value={label}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(event) => setLabel(event.target.value)}
        />
      </div>
      <button type="submit" className="history-button">
        {T.add}
      </button>
      <p className="settings-alert" role="alert">
        {alert}
      </p>
    </form>
  );
}

function StagingRetention({ days, write }: { days: number; write: WritePreference }) {
  const [text, setText] = useState(String(days));
  const [invalid, setInvalid] = useState(false);
  const ids = useId();

  // A value changed elsewhere, or the one just saved arriving, replaces what is typed.
  useEffect(() => {
    setText(String(days));
    setInvalid(false);
  }, [days]);

  const save = (event: FormEvent) => {
    event.preventDefault();
    const chosen = stagingDays(text);
    if (chosen === null) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    if (chosen !== days) write('remoteStagingRetentionDays', chosen);
  };

  return (
    <form className="settings-form settings-staging" onSubmit={save}>
      <label htmlFor={`${ids}-days`}>{T.stagingRetention}</label>
      {/* The user's exact text decides: a number field would drop or sanitise what it
          cannot read before the whole-number rule sees it. */}
      <input
        id={`${ids}-days`}
        type="text"
        inputMode="numeric"
        className="settings-days"
        value={text}
        aria-invalid={invalid}
        aria-describedby={invalid ? `${ids}-error` : undefined}
        onChange={(event) => setText(event.target.value)}
      />
      <span>{T.days}</span>
      <button type="submit" className="history-button" aria-label={T.saveStagingLabel}>
        {T.save}
      </button>
      <p id={`${ids}-error`} className="settings-alert" role="alert">
        {invalid ? T.stagingInvalid : ''}
      </p>
    </form>
  );
}

export function RemoteHosts({ snapshot, env, write }: { snapshot: AppSnapshot; env: RemoteEnvironment; write: WritePreference }) {
  const hosts = snapshot.settings.remoteHosts ?? [];
  const checks = snapshot.remoteHostChecks ?? [];
  const health = snapshot.remoteHostHealth ?? [];
  return (
    <section className="settings-section" aria-labelledby="settings-remote-heading">
      <h3 id="settings-remote-heading" className="settings-section-heading">
        {T.remoteHosts}
      </h3>
      <p className="settings-row-description">{T.remoteDescription}</p>
      <AddHostForm invoke={env.invoke} />
      {hosts.length === 0 ? (
        <p>{T.noHosts}</p>
      ) : (
        <ul className="settings-hosts">
          {hosts.map((host) => (
            <HostEntry
              key={host.alias}
              host={host}
              check={checks.find((entry) => entry.alias === host.alias)?.state ?? null}
              health={health.find((entry) => entry.alias === host.alias) ?? null}
              env={env}
            />
          ))}
        </ul>
      )}
      <StagingRetention days={snapshot.settings.remoteStagingRetentionDays} write={write} />
    </section>
  );
}
