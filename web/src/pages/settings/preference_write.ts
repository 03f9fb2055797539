// Writing one preference with `update_settings`: the full settings and the keys that
// changed, based on the last write while the snapshot has not caught up with it. The
// controls show what the core publishes; a refused write, such as a change Tarnwick
// holds but cannot keep (it does not use its data folder), is logged and its error is
// the page's to show until a later write is answered.
import { useCallback, useRef, useState } from 'react';
import type { Invoke } from '../../shared/recent_drops_source';
import { isAppError } from '../../shared/session_display';
import type { AppError, AppSnapshot } from '../../shared/snapshot';
import { prepareWrite, type SettingsKey, type SettingsWrite } from './settings_model';
import { WRITE_FAILED, writeRefused } from './texts';

export type WritePreference = (key: SettingsKey, value: unknown) => void;

export interface PreferenceWrites {
  write: WritePreference;
  // The error of the last write answered, when it was refused.
  refusal: AppError | null;
}

export function usePreferenceWrite(invoke: Invoke, snapshot: AppSnapshot | null): PreferenceWrites {
  // Page-wide: every row and section writes through the same last write.
  const last = useRef<SettingsWrite | null>(null);
  const current = useRef(snapshot);
  current.current = snapshot;
  const [refusal, setRefusal] = useState<AppError | null>(null);

  const write = useCallback(
    (key: SettingsKey, value: unknown) => {
      const shown = current.current;
      if (shown === null) return;
      const { settings, changedKeys } = prepareWrite(shown, last.current, key, value);
      const write: SettingsWrite = { revision: shown.revision, settings };
      last.current = write;
      invoke('update_settings', { settings, changedKeys }).then(
        () => setRefusal(null),
        (rejection: unknown) => {
          if (last.current === write) last.current = null;
          if (isAppError(rejection)) {
            console.error(writeRefused(rejection));
            setRefusal(rejection);
          } else {
            console.error(WRITE_FAILED, rejection);
          }
        },
      );
    },
    [invoke],
  );
  return { write, refusal };
}
