// The confirmation dialog of a history deletion, shared by the history and settings
// pages: a modal dialog that states what the deletion removes and what stays, with
// "Keep" focused first. Escape and the dialog's own cancel act as Keep. The texts come
// from the file system and the capture store: they are rendered as text only.
import { useEffect, useId, useRef } from 'react';
import { dropTime } from './drop_time';
import { folderDisplay } from './folder_display';
import { Drawn, isolate } from './outside_name';
import type { PendingDeletion } from './deletion_flow';
import { byteSize, pluralForm } from './plural_form';
import './history_controls.css';

export const DIALOG_TEXTS = {
  files: (images: number, bytes: number) => `${pluralForm(images, 'image file')}, ${byteSize(bytes)}`,
  created: (oldest: string, newest: string) => `Created ${dropTime(oldest)} to ${dropTime(newest)}`,
  from: (root: string) => `From ${isolate(folderDisplay(root))}`,
  stays: (count: number) => (count === 1 ? '1 image stays' : `${count} images stay`),
  sharedReason: ' because other Drops use them.',
  protectedReason: ' because they are in use or were exported.',
  requestFiles: 'Request text files are removed by retention.',
  final: 'This cannot be undone.',
  keep: 'Keep',
};

export interface DeletionDialogProps {
  deletion: PendingDeletion;
  onKeep(): void;
  onConfirm(): void;
}

export function DeletionDialog({ deletion, onKeep, onConfirm }: DeletionDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const keepButton = useRef<HTMLButtonElement>(null);
  const headline = useId();
  const { preview } = deletion;

  useEffect(() => {
    const element = dialog.current;
    if (element === null) return;
    if (!element.open) element.showModal();
    keepButton.current?.focus();
    return () => {
      if (element.open) element.close();
    };
  }, []);

  return (
    <dialog
      ref={dialog}
      className="deletion-dialog"
      aria-labelledby={headline}
      onCancel={(event) => {
        event.preventDefault();
        onKeep();
      }}
      onKeyDown={(event) => {
        // Handled here, so the window does not close behind the dialog.
        if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          onKeep();
        }
      }}
    >
      <h2 id={headline} className="deletion-dialog-headline">
        {deletion.headline}
      </h2>
      <ul className="deletion-dialog-facts">
        <li>{DIALOG_TEXTS.files(preview.images, preview.bytes)}</li>
        {preview.oldestCreatedAt !== null && preview.newestCreatedAt !== null && (
          <li>{DIALOG_TEXTS.created(preview.oldestCreatedAt, preview.newestCreatedAt)}</li>
        )}
        {preview.root !== '' && (
          <li>
            <Drawn text={DIALOG_TEXTS.from(preview.root)} />
          </li>
        )}
      </ul>
      {preview.sharedKept > 0 && (
        <p>
          {DIALOG_TEXTS.stays(preview.sharedKept)}
          {DIALOG_TEXTS.sharedReason}
        </p>
      )}
      {preview.protectedKept > 0 && (
        <p>
          {DIALOG_TEXTS.stays(preview.protectedKept)}
          {DIALOG_TEXTS.protectedReason}
        </p>
      )}
      {deletion.request.kind === 'all' && <p>{DIALOG_TEXTS.requestFiles}</p>}
      <p>{DIALOG_TEXTS.final}</p>
      <div className="deletion-dialog-buttons">
        <button ref={keepButton} type="button" className="history-button" onClick={onKeep}>
          {DIALOG_TEXTS.keep}
        </button>
        <button type="button" className="history-button history-button-danger" onClick={onConfirm}>
          {deletion.confirmLabel}
        </button>
      </div>
    </dialog>
  );
}
