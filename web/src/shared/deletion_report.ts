// The sentences that report a history deletion, for the history and settings pages, and
// whether they report a failure. Pure.
import type { HistoryDeletionResult } from './history_types';
import { pluralForm } from './plural_form';
import { retentionSentence } from './retention';

export interface DeletionReport {
  text: string;
  failure: boolean;
}

function skippedSentence(skipped: number, result: HistoryDeletionResult): string {
  if (!result.indexSaveFailed && result.imagesFailed === 0) {
    return skipped === 1
      ? '1 image stays because it came into use or was exported after the preview.'
      : `${skipped} images stay because they came into use or were exported after the preview.`;
  }
  const more = result.imagesFailed > 0 ? ' more' : '';
  return skipped === 1
    ? `1${more} image was not deleted and stays in Tarnwick.`
    : `${skipped}${more} images were not deleted and stay in Tarnwick.`;
}

// `retentionDays` is the new number of days of a retention deletion, null for records
// and all.
export function deletionReport(result: HistoryDeletionResult, retentionDays: number | null): DeletionReport {
  const retention = retentionDays !== null;
  const sentences: string[] = [];
  const drops = `Deleted ${pluralForm(result.recordsDeleted, 'Drop')}.`;
  if (retention) sentences.push(retentionSentence(retentionDays));
  if (result.storeReachable) {
    if (result.imagesFailed > 0) {
      if (!retention) sentences.push(drops);
      const tried = result.imagesDeleted + result.imagesFailed;
      sentences.push(
        `Deleted ${result.imagesDeleted} of ${tried} images. ${result.imagesFailed} could not be deleted and stay in Tarnwick.`,
      );
    } else if (!retention) {
      sentences.push(
        `Deleted ${pluralForm(result.recordsDeleted, 'Drop')} and ${pluralForm(result.imagesDeleted, 'image')}.`,
      );
    } else if (result.imagesDeleted > 0) {
      sentences.push(`Deleted ${pluralForm(result.imagesDeleted, 'image')}.`);
    }
    if (result.imagesSkipped > 0) sentences.push(skippedSentence(result.imagesSkipped, result));
  } else {
    if (!retention) sentences.push(drops);
    sentences.push('Tarnwick could not reach its screenshot storage, so no images were deleted.');
  }
  if (result.indexSaveFailed) {
    sentences.push('Tarnwick could not update its screenshot list, so deleted images may still be counted until the next deletion.');
  }
  if (!result.historySaved) sentences.push('The deleted Drops may return after Tarnwick restarts.');
  return {
    text: sentences.join(' '),
    failure: !result.storeReachable || result.imagesFailed > 0 || result.indexSaveFailed || !result.historySaved,
  };
}
