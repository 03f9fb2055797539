// The HUD document's root: the panel of the Drop or browse in the snapshot, rebuilt for
// each new one, or only the hidden idle line between them.
import { hudSession } from '../../shared/session_display';
import { useSnapshot, type SnapshotStore } from '../../shared/snapshot_store';
import { HudPanel, type HudEnvironment } from './hud_panel';
import { HUD_TEXTS } from './texts';

export function HudApp({ env, store }: { env: HudEnvironment; store: SnapshotStore }) {
  const snapshot = useSnapshot(store);
  const session = hudSession(snapshot);
  if (snapshot === null || session === null) {
    return (
      <p className="hud-idle" hidden>
        {snapshot === null ? HUD_TEXTS.idleNoSnapshot : HUD_TEXTS.idleRevision(snapshot.revision)}
      </p>
    );
  }
  return <HudPanel key={session.sessionId} env={env} snapshot={snapshot} session={session} />;
}
