// The keyboard-shortcut table: every chord Tarnwick answers to, where it works, whether it
// works now and why not, read from `get_shortcut_report` when the page starts and
// whenever the window gains focus (the user may have changed a macOS shortcut meanwhile).
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Invoke } from '../../shared/recent_drops_source';
import { reasonLines, shortcutContext, STATUS_WORDS, type ShortcutReport } from './settings_model';
import { SETTINGS_TEXTS as T, SHORTCUTS_FAILED } from './texts';

export type ShortcutReportState = { report: ShortcutReport | null; failed: boolean };

function isReport(value: unknown): value is ShortcutReport {
  const candidate = value as Partial<ShortcutReport> | null;
  return candidate !== null && typeof candidate === 'object' && Array.isArray(candidate.rows);
}

export function useShortcutReport(invoke: Invoke): ShortcutReportState {
  const [state, setState] = useState<ShortcutReportState>({ report: null, failed: false });
  const reads = useRef(0);
  const load = useCallback(() => {
    const read = ++reads.current;
    invoke('get_shortcut_report').then(
      (answer) => {
        if (read !== reads.current) return;
        if (isReport(answer)) setState({ report: answer, failed: false });
        else {
          console.error(SHORTCUTS_FAILED, answer);
          setState({ report: null, failed: true });
        }
      },
      (error: unknown) => {
        console.error(SHORTCUTS_FAILED, error);
        if (read === reads.current) setState({ report: null, failed: true });
      },
    );
  }, [invoke]);

  useEffect(() => {
    load();
    window.addEventListener('focus', load);
    return () => {
      window.removeEventListener('focus', load);
      reads.current += 1;
    };
  }, [load]);
  return state;
}

function Lines({ lines, className }: { lines: string[]; className: string }) {
  return (
    <>
      {lines.map((line, index) => (
        <span key={index} className={className}>
          {line}
        </span>
      ))}
    </>
  );
}

export function ShortcutTable({ invoke, vimMode }: { invoke: Invoke; vimMode: boolean }) {
  const { report, failed } = useShortcutReport(invoke);
  let body;
  if (failed) {
    body = (
      <p className="settings-alert" role="alert">
        {T.shortcutsFailed}
      </p>
    );
  } else if (report === null) {
    body = <p role="status">{T.shortcutsLoading}</p>;
  } else {
    body = (
      <>
        {report.reserved === 'unknown' && <p className="settings-notice">{T.reservedUnknown}</p>}
        <table className="settings-shortcuts">
          <colgroup>
            <col className="settings-shortcuts-shortcut" />
            <col className="settings-shortcuts-action" />
            <col className="settings-shortcuts-where" />
            <col className="settings-shortcuts-status" />
          </colgroup>
          <thead>
            <tr>
              <th scope="col">{T.columnShortcut}</th>
              <th scope="col">{T.columnAction}</th>
              <th scope="col">{T.columnWhere}</th>
              <th scope="col">{T.columnStatus}</th>
            </tr>
          </thead>
          <tbody>
            {report.rows.map((row) => {
              const context = shortcutContext(row.id);
              return (
                <tr key={row.id} data-row-id={row.id}>
                  <td className="settings-chord">{row.chord}</td>
                  <td>
                    <span className="settings-cell-line">{row.action}</span>
                    <span className="settings-cell-detail">{T.alwaysAvailable}</span>
                  </td>
                  <td>
                    <span className="settings-cell-line">{row.scope === 'global' ? T.global : T.hud}</span>
                    {context !== null && <span className="settings-cell-detail">{context}</span>}
                  </td>
                  <td>
                    <span className="settings-cell-line">{STATUS_WORDS[row.status] ?? STATUS_WORDS.unknown}</span>
                    <Lines lines={reasonLines(row)} className="settings-cell-detail settings-reason" />
                  </td>
                </tr>
              );
            })}
            <tr data-row-id="VimKeys">
              <td className="settings-chord">{T.vimChord}</td>
              <td>
                <span className="settings-cell-line">{T.vimAction}</span>
                <span className="settings-cell-detail">{vimMode ? T.vimOn : T.vimOff}</span>
              </td>
              <td>
                <span className="settings-cell-line">{T.hud}</span>
                <span className="settings-cell-detail">{shortcutContext('VimKeys')}</span>
              </td>
              <td>
                <span className="settings-cell-line">{vimMode ? STATUS_WORDS.active : T.off}</span>
              </td>
            </tr>
          </tbody>
        </table>
      </>
    );
  }
  return (
    <section className="settings-section" aria-labelledby="settings-shortcuts-heading">
      <h3 id="settings-shortcuts-heading" className="settings-section-heading">
        {T.shortcuts}
      </h3>
      {body}
    </section>
  );
}
