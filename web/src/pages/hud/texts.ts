// Every text the HUD page shows, speaks or writes to the console.
import type { ContextInputRejection, DropStage } from '../../shared/snapshot';

export const HUD_TEXTS = {
  documentTitle: 'Tarnwick HUD',
  title: 'Tarnwick sessions',
  filterLabel: 'Filter',
  filterPlaceholder: 'Filter by alias, path or branch',
  filterCount: (visible: number, total: number) => `${visible} of ${total}`,
  columns: ['#', 'Session', 'Agent', 'Status', 'Directory'],
  noteLabel: 'Note',
  notePlaceholder: 'Add a note (optional)',
  templateDefault: 'Template: default',
  templateNamed: (name: string, slot: number) => `Template: ${name} (⌃${slot})`,
  statusTarget: 'Target',
  statusNone: 'None',
  statusScan: 'Scan',
  statusHotkey: 'Hotkey',
  hotkeyBrowse: '⌥⌘P',
  hotkeyDrop: '⌥⌘4',
  emptyFiltered: ['No matching sessions', 'Press Esc to clear the filter, or ⌘R to rescan.'],
  empty: ['No active sessions', 'Open a terminal running Claude Code or Codex, then press ⌘R to rescan.'],
  emptySettings: 'Settings live in the menu bar icon, under Settings….',
  imageCount: (n: number) => (n === 1 ? '1 image' : `${n} images`),
  add: 'Add',
  copyCapturePath: 'Copy capture path',
  stripLocked: 'Images cannot be edited during delivery or confirmation.',
  imageOf: (i: number, n: number) => `Image ${i} of ${n}`,
  previewLoading: 'Preview loading',
  previewNotLoaded: 'Preview not loaded',
  alreadyFirst: 'Already first',
  alreadyLast: 'Already last',
  remove: 'Remove image',
  moveEarlier: 'Move image earlier',
  moveLater: 'Move image later',
  unavailableImage: {
    unknownCapture: 'Unavailable: capture record not found',
    missingFile: 'Unavailable: image file missing',
    validationFailed: 'Unavailable: image validation failed',
    unreachable: 'Unavailable: image file not answering',
  } as Record<string, string>,
  confirmKeys: [
    ['⌘Enter', 'send anyway'],
    ['Esc', 'cancel'],
  ],
  replaceKeys: [
    ['⌘Enter', 'replace'],
    ['Esc', 'keep'],
  ],
  replaceVisible: (slot: number, previous: string, next: string) => `⌘${slot}: ${previous} → ${next}`,
  replaceSpoken: (slot: number, previous: string, next: string) =>
    `Session shortcut ⌘${slot} holds ${previous}. Replace it with ${next}? Press ⌘Enter to replace or Esc to keep it.`,
  replaceNudge: 'Press ⌘Enter to replace or Esc to keep it.',
  idleNoSnapshot: 'No snapshot yet',
  idleRevision: (revision: number) => `revision ${revision} · no drop`,
  hints: {
    note: 'Your Note goes into this Drop’s prompt. Change the default prompt in Settings.',
    copyPath: 'Enter copies the capture’s path: Tarnwick can’t attach to this session, so paste it in yourself.',
    copyPathSend: '⇧Enter (Attach & Send) needs a session Tarnwick can attach to.',
    attach: 'Enter attaches: the prompt is placed in the session and waits for you. Nothing is sent.',
    sendOn: '⇧Enter (Attach & Send) also presses Return. Tarnwick may ask you to confirm first.',
    sendOff: '⇧Enter (Attach & Send) is off. Turn it on in Settings to send right away.',
  },
  attaching: (phase: string, name: string | null) =>
    name ? `Attaching to ${name} — ${phase}.` : `Attaching — ${phase}.`,
  imagesAdded: (n: number) => (n === 1 ? '1 image added.' : `${n} images added.`),
  itemLabel: (ordinal: number) => `Item ${ordinal}`,
  imageMoved: (p: number, n: number) => `Image moved to position ${p} of ${n}.`,
  imageRemoved: (n: number) => `Image removed. ${n} images remain.`,
  editRefused: 'The image edit was refused. Check the current Drop and try again.',
  addFailed: 'Capture could not start. Finish any current capture and try Add again.',
  noTemplate: (slot: number) => ({
    message: `No template is assigned to ⌃${slot}.`,
    userAction: 'Assign one in Settings under Prompt templates.',
  }),
  templateDefaultUsed: 'The default template will be used for this Drop.',
  templateUsed: (name: string) => `Template “${name}” will be used for this Drop.`,
  templateChosen: (name: string, slot: number, back: string) =>
    `Template “${name}” will be used for this Drop. Your note is kept. Press ⌃${slot} again to go back to ${back}.`,
  theDefaultTemplate: 'the default template',
  quoted: (name: string) => `“${name}”`,
  templateDeleted: (name: string) => `Template “${name}” was deleted; the default template will be used.`,
};

// The words of each delivery stage in the attaching readout.
export const ATTACHING_PHASES: Partial<Record<DropStage, string>> = {
  targetSelected: 'checking the session is still there',
  validated1: 'checking the session is still there',
  validated2: 'checking again before sending the text',
  pasted: 'sending the text',
  validated3: 'confirming the text arrived',
  sent: 'finishing up',
  focusing: 'bringing that pane to the front',
};

export const uploadingPhase = (host: string) => `uploading the screenshots to ${host}`;

export const REJECTION_TEXTS: Record<ContextInputRejection, string> = {
  unsupportedType: 'is not a supported PNG, JPEG, or TIFF image.',
  emptyData: 'contains no image data.',
  unreadableInput: 'could not be read safely.',
  encodedSizeExceeded: 'is larger than the 64 MiB input limit.',
  dimensionLimitExceeded: 'has a side longer than 16,384 pixels.',
  decodedSizeExceeded: 'would exceed the 128 MiB decoded-image limit.',
  corruptOrTruncated: 'is corrupt, truncated, or cannot be decoded.',
  batchLimitExceeded: 'is beyond the 32-image batch limit.',
  storageFailed: 'could not be copied into Tarnwick storage.',
  storageFull: 'could not be copied into Tarnwick storage: the disk is full. Free up space, then add it again.',
  captureListFull:
    "could not be added: Tarnwick's list of captures is as large as it can read back. Delete older Drops in Recent Drops, or use Delete All there, then add it again.",
};

export const HUD_CONSOLE = {
  failed: (command: string) => `tarnwick/HudWindow: ${command} failed`,
  refused: (command: string) => `tarnwick/HudWindow: ${command} refused`,
  retargetDeclined: 'tarnwick/HudWindow: retarget_drop was declined; not designating',
  announceFailed: 'HUD accessibility announcement failed',
  resizeFailed: (height: number) => `tarnwick/hudPanel: resize_hud_to_content(${height}) failed`,
  confirmFailed: 'tarnwick: the confirmation could not be delivered',
  declineFailed: 'tarnwick: the pending confirmation could not be declined',
  importFilesRefused: 'tarnwick/useImageInput: import_image_files was refused',
  importClipboardRefused: 'tarnwick/useImageInput: import_clipboard_image was refused',
  dragListenerFailed: 'tarnwick/useImageInput: native drag listener could not be attached',
};
