// Writing one preference with `update_settings`: the full settings and the keys that
// changed, based on the last write while the snapshot has not caught up with it. A
// refused write is only logged: the controls show what the core publishes.
import { useCallback, useRef } from 'react';
import type { Invoke } from '../../shared/recent_drops_source';
import { isAppError } from '../../shared/session_display';
import type { AppSnapshot } from '../../shared/snapshot';
import { prepareWrite, type SettingsKey, type SettingsWrite } from './settings_model';
import { WRITE_FAILED, writeRefused } from './texts';

export type WritePreference = (key: SettingsKey, value: unknown) => void;

export function usePreferenceWrite(invoke: Invoke, snapshot: AppSnapshot | null): WritePreference {
  // Page-wide: every row and section writes through the same last write.
  const last = useRef<SettingsWrite | null>(null);
  const current = useRef(snapshot);
  current.current = snapshot;

  return useCallback(
    (key: SettingsKey, value: unknown) => {
      const shown = current.current;
      if (shown === null) return;
      const { settings, changedKeys } = prepareWrite(shown, last.current, key, value);
      const write: SettingsWrite = { revision: shown.revision, settings };
      last.current = write;
      invoke('update_settings', { settings, changedKeys }).catch((rejection: unknown) => {
        if (last.current === write) last.current = null;
        if (isAppError(rejection)) console.error(writeRefused(rejection));
        else console.error(WRITE_FAILED, rejection);
      });
    },
    [invoke],
  );
}
