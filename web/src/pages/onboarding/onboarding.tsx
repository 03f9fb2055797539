// The onboarding page's entry: the page on its own bridge and snapshot store; bare Esc
// closes the window (the back end only hides it).
import { createRoot } from 'react-dom/client';
import { invoke } from '../../shared/bridge';
import { snapshotStore } from '../../shared/snapshot_store';
import '../../shared/tokens.css';
import { installWindowEsc } from '../../shared/window_esc';
import { OnboardingApp } from './onboarding_app';
import './onboarding.css';

installWindowEsc();
createRoot(document.getElementById('root')!).render(<OnboardingApp env={{ invoke }} store={snapshotStore()} />);
