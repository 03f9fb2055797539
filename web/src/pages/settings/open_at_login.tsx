// Open at login: the login item's status as the system keeps it, read when the page
// starts and whenever the window gains focus, and changed with the switch. A read never
// overrides a change: one sent while a change is in flight is made once it has answered,
// and one answered after a newer change started is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { asAppError, errorLine, type Invoke } from '../../shared/recent_drops_source';
import { PreferenceSwitch } from './preference_controls';
import { LOG, LOGIN_ITEM_FAILED, SETTINGS_TEXTS as T } from './texts';

export type LoginItemStatus = 'enabled' | 'requiresApproval' | 'notRegistered' | 'notFound';

const STATUSES: LoginItemStatus[] = ['enabled', 'requiresApproval', 'notRegistered', 'notFound'];
const isStatus = (value: unknown): value is LoginItemStatus => STATUSES.includes(value as LoginItemStatus);

export function OpenAtLogin({ invoke }: { invoke: Invoke }) {
  const [status, setStatus] = useState<LoginItemStatus | null>(null);
  const [alert, setAlert] = useState('');
  const changes = useRef(0);
  const inFlight = useRef(0);
  const readWaiting = useRef(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const read = useCallback(() => {
    if (inFlight.current > 0) {
      readWaiting.current = true;
      return;
    }
    const since = changes.current;
    invoke('get_open_at_login').then(
      (answer) => {
        if (!live.current || changes.current !== since || inFlight.current > 0) return;
        if (isStatus(answer)) setStatus(answer);
      },
      (error: unknown) => console.error(`${LOG.window} get_open_at_login failed`, error),
    );
  }, [invoke]);

  useEffect(() => {
    read();
    window.addEventListener('focus', read);
    return () => window.removeEventListener('focus', read);
  }, [read]);

  const change = (enabled: boolean) => {
    setAlert('');
    const mine = ++changes.current;
    inFlight.current += 1;
    const settle = (apply: () => void) => {
      inFlight.current -= 1;
      if (live.current && mine === changes.current) apply();
      if (inFlight.current === 0 && readWaiting.current) {
        readWaiting.current = false;
        read();
      }
    };
    invoke('set_open_at_login', { enabled }).then(
      (answer) =>
        settle(() => {
          if (isStatus(answer)) setStatus(answer);
        }),
      (rejection: unknown) => settle(() => setAlert(errorLine(asAppError(rejection, LOGIN_ITEM_FAILED)))),
    );
  };

  const openLoginItems = () => {
    setAlert('');
    invoke('open_login_items_settings').catch((rejection: unknown) => {
      if (live.current) setAlert(errorLine(asAppError(rejection, LOGIN_ITEM_FAILED)));
    });
  };

  const on = status === 'enabled' || status === 'requiresApproval';
  return (
    <div className="settings-section">
      <PreferenceSwitch
        id="open-at-login"
        label={T.openAtLogin}
        description={T.openAtLoginDescription}
        on={on}
        onFlip={() => change(!on)}
      />
      {status === 'requiresApproval' && (
        <div className="settings-approval">
          <p>{T.approvalLine}</p>
          <button type="button" className="history-button" onClick={openLoginItems}>
            {T.openLoginItems}
          </button>
        </div>
      )}
      <p className="settings-alert" role="alert">
        {alert}
      </p>
    </div>
  );
}
