// The page of the window "main", which the application keeps hidden.
import { createRoot } from 'react-dom/client';
import { MAIN_TEXTS } from './texts';
import { connectionState } from '../../shared/bridge';

function MainPage() {
  return (
    <main>
      <h1>{MAIN_TEXTS.title}</h1>
      <p>{MAIN_TEXTS.body}</p>
    </main>
  );
}

connectionState();
createRoot(document.getElementById('root')!).render(<MainPage />);
