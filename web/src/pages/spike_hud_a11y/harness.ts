// The developer accessibility harness page: a mock session list in a modal dialog that
// logs every key, focus change and selection back to the program, enters the dialog once
// after the native window was shown, and dismisses the harness on Escape. Plain DOM, no
// component framework: what is measured is the native window, not a page framework.
import './harness.css';
import { invoke, listen } from '../../shared/bridge';
import {
  CHECKPOINT_DEBOUNCE_MS,
  FALLBACK_ANCHOR_MS,
  describeFocus,
  describeTarget,
  harnessParams,
  logLine,
  modifiers,
  reasonText,
} from './harness_model';
import {
  DISMISS_COMMAND,
  HARNESS_TEXTS,
  KEY_LINE_PREFIX,
  LINE_PREFIX,
  LOG_COMMAND,
  MARKUP_IDS,
  SHOWN_EVENT,
} from './texts';

function required(id: string): HTMLElement {
  const element = document.getElementById(id);
  if (element === null) throw new Error(`Harness markup is missing #${id}`);
  return element;
}

const [dialog, listbox, meta, logList] = MARKUP_IDS.map(required);
const params = harnessParams(window.location.search);

const options = HARNESS_TEXTS.options.map((label, index) => {
  const option = document.createElement('li');
  option.id = `spike-option-${index + 1}`;
  option.setAttribute('role', 'option');
  option.setAttribute('aria-selected', 'false');
  option.textContent = label;
  listbox.appendChild(option);
  return option;
});
let current = 0;

// Logging: every line goes to the console, the on-page log and, strictly one after
// another, to the program.
let lineCount = 0;
let acked = 0;
let failed = 0;
let sends: Promise<void> = Promise.resolve();
let checkpointTimer: ReturnType<typeof setTimeout> | undefined;

function log(text: string, prefix: string = LINE_PREFIX, checkpoint = false): void {
  const line = logLine(prefix, ++lineCount, performance.now(), text);
  console.log(line);
  const item = document.createElement('li');
  item.textContent = line;
  logList.appendChild(item);
  logList.scrollTop = logList.scrollHeight;
  sends = sends.then(() =>
    invoke<boolean>(LOG_COMMAND, { line }).then(
      (shown) => {
        acked += 1;
        if (shown === true) anchorDialogEntry('native-show-late');
      },
      (reason) => {
        failed += 1;
        console.warn(`tarnwick/spike-hud-a11y: could not send a log line: ${reasonText(reason)}`);
      },
    ),
  );
  if (checkpoint) return;
  if (checkpointTimer !== undefined) clearTimeout(checkpointTimer);
  checkpointTimer = setTimeout(() => {
    checkpointTimer = undefined;
    const waited = sends;
    void waited.then(() => {
      // A later line re-armed the timer: its checkpoint counts this one too.
      if (checkpointTimer !== undefined || sends !== waited) return;
      log(`log-checkpoint emitted=${lineCount} acked=${acked} failed=${failed}`, LINE_PREFIX, true);
    });
  }, CHECKPOINT_DEBOUNCE_MS);
}

function select(index: number, reason: string): void {
  current = Math.max(0, Math.min(options.length - 1, index));
  const option = options[current];
  options.forEach((each, i) => each.setAttribute('aria-selected', String(i === current)));
  if (params.focus === 'roving') {
    options.forEach((each, i) => (each.tabIndex = i === current ? 0 : -1));
    listbox.removeAttribute('aria-activedescendant');
    listbox.tabIndex = -1;
    option.focus();
  } else {
    options.forEach((each) => each.removeAttribute('tabindex'));
    listbox.tabIndex = 0;
    listbox.setAttribute('aria-activedescendant', option.id);
  }
  const label = (option.textContent ?? '').trim();
  log(`active-option=${option.id} label="${label}" reason=${reason} domFocus=${describeFocus(document.activeElement)}`);
}

// Dialog entry happens once, after the first of its anchors.
let anchored = false;
let fallbackTimer: ReturnType<typeof setTimeout> | undefined;

function anchorDialogEntry(anchor: string): void {
  if (anchored) return;
  anchored = true;
  if (fallbackTimer !== undefined) clearTimeout(fallbackTimer);
  log(`dialog-entry scheduled anchor=${anchor} delayMs=${params.delayMs}`);
  setTimeout(() => {
    if (params.focus === 'activedescendant') listbox.focus();
    select(current, 'dialog-entry');
    log(
      `dialog-entry anchor=${anchor} focusMode=${params.focus} delayMs=${params.delayMs} ` +
        `domFocus=${describeFocus(document.activeElement)} dialogContainsFocus=${dialog.contains(document.activeElement)}`,
    );
  }, params.delayMs);
}

function dismiss(): void {
  log(`escape pressed, invoking ${DISMISS_COMMAND}`);
  // After the lines before it have reached the program: the dismissal closes this page's
  // window, and lines still waiting would be lost with it.
  const flushed = sends;
  flushed.then(() => invoke(DISMISS_COMMAND)).then(
    () => log(`${DISMISS_COMMAND} resolved`),
    (reason) => log(`${DISMISS_COMMAND} failed (harness still running): ${reasonText(reason)}`),
  );
}

const MOVES: Record<string, number> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

// Caught on the window before the page's elements see the key.
window.addEventListener(
  'keydown',
  (event) => {
    log(
      `key=${event.key} code=${event.code} repeat=${event.repeat} mods=${modifiers(event)} ` +
        `target=${describeTarget(event.target)} domFocus=${describeFocus(document.activeElement)}`,
      KEY_LINE_PREFIX,
    );
    if (event.key === 'Escape') {
      event.preventDefault();
      dismiss();
    } else if (event.key in MOVES) {
      event.preventDefault();
      select(current + MOVES[event.key], `key:${event.key}`);
    } else if (/^[1-5]$/.test(event.key)) {
      event.preventDefault();
      select(Number(event.key) - 1, `key:${event.key}`);
    } else if (/^[6-9]$/.test(event.key)) {
      event.preventDefault();
      log(`key ${event.key} has no matching row (5 rows only)`);
    }
  },
  { capture: true },
);
window.addEventListener('focus', () => log('window focus'));
window.addEventListener('blur', () => log('window blur'));

meta.textContent = `candidate=${params.candidate} focus=${params.focus} delay=${params.delayMs}ms`;
log(
  `harness ready candidate=${params.candidate} focusMode=${params.focus} delayMs=${params.delayMs} ` +
    `url=${window.location.href} ua=${navigator.userAgent}`,
);
select(0, 'initial');
listen(SHOWN_EVENT, () => anchorDialogEntry('native-show')).catch((reason) =>
  log(`could not subscribe to ${SHOWN_EVENT} (harness still running): ${reasonText(reason)}`),
);
fallbackTimer = setTimeout(() => anchorDialogEntry('js-init-fallback'), FALLBACK_ANCHOR_MS);
