import { describe, expect, it } from 'vitest';
import { deletionReport } from './deletion_report';
import type { HistoryDeletionResult } from './history_types';

const clean: HistoryDeletionResult = {
  recordsDeleted: 2,
  imagesDeleted: 3,
  imagesFailed: 0,
  imagesSkipped: 0,
  historySaved: true,
  indexSaveFailed: false,
  storeReachable: true,
};

const UNREACHABLE = 'Tarnwick could not reach its screenshot storage, so no images were deleted.';
const INDEX = 'Tarnwick could not update its screenshot list, so deleted images may still be counted until the next deletion.';
const HISTORY = 'The deleted Drops may return after Tarnwick restarts.';

interface Case {
  why: string;
  result: Partial<HistoryDeletionResult>;
  retention: number | null;
  text: string;
  failure: boolean;
}

const cases: Case[] = [
  { why: 'records, all well', result: {}, retention: null, text: 'Deleted 2 Drops and 3 images.', failure: false },
  {
    why: 'singulars',
    result: { recordsDeleted: 1, imagesDeleted: 1 },
    retention: null,
    text: 'Deleted 1 Drop and 1 image.',
    failure: false,
  },
  {
    why: 'retention that deleted images',
    result: { recordsDeleted: 0 },
    retention: 3,
    text: 'Screenshots are kept for 3 days. Deleted 3 images.',
    failure: false,
  },
  // Nothing deleted: the sentence of the new retention alone.
  {
    why: 'retention that deleted nothing',
    result: { recordsDeleted: 0, imagesDeleted: 0 },
    retention: 14,
    text: 'Screenshots are kept for 14 days.',
    failure: false,
  },
  {
    why: 'failed images',
    result: { imagesDeleted: 3, imagesFailed: 2 },
    retention: null,
    text: 'Deleted 2 Drops. Deleted 3 of 5 images. 2 could not be deleted and stay in Tarnwick.',
    failure: true,
  },
  {
    why: 'failed images of a retention: no Drop count',
    result: { imagesDeleted: 1, imagesFailed: 1 },
    retention: 1,
    text: 'Screenshots are kept for 1 day. Deleted 1 of 2 images. 1 could not be deleted and stay in Tarnwick.',
    failure: true,
  },
  {
    why: 'the store unreachable',
    result: { storeReachable: false, imagesDeleted: 0 },
    retention: null,
    text: `Deleted 2 Drops. ${UNREACHABLE}`,
    failure: true,
  },
  {
    why: 'the store unreachable in a retention',
    result: { storeReachable: false, imagesDeleted: 0, recordsDeleted: 0 },
    retention: 3,
    text: `Screenshots are kept for 3 days. ${UNREACHABLE}`,
    failure: true,
  },
  // Skipped images that came into use are no failure.
  {
    why: 'one image skipped',
    result: { imagesSkipped: 1 },
    retention: null,
    text: 'Deleted 2 Drops and 3 images. 1 image stays because it came into use or was exported after the preview.',
    failure: false,
  },
  {
    why: 'several images skipped',
    result: { imagesSkipped: 4 },
    retention: null,
    text: 'Deleted 2 Drops and 3 images. 4 images stay because they came into use or were exported after the preview.',
    failure: false,
  },
  {
    why: 'skipped after an index failure',
    result: { imagesSkipped: 1, indexSaveFailed: true },
    retention: null,
    text: `Deleted 2 Drops and 3 images. 1 image was not deleted and stays in Tarnwick. ${INDEX}`,
    failure: true,
  },
  {
    why: 'skipped beside failed images: "more"',
    result: { imagesFailed: 1, imagesSkipped: 1 },
    retention: null,
    text: 'Deleted 2 Drops. Deleted 3 of 4 images. 1 could not be deleted and stay in Tarnwick. 1 more image was not deleted and stays in Tarnwick.',
    failure: true,
  },
  {
    why: 'several skipped beside failed images',
    result: { imagesFailed: 1, imagesSkipped: 3 },
    retention: null,
    text: 'Deleted 2 Drops. Deleted 3 of 4 images. 1 could not be deleted and stay in Tarnwick. 3 more images were not deleted and stay in Tarnwick.',
    failure: true,
  },
  // An unreachable store skipped nothing it could count.
  {
    why: 'skipped counts are not reported without the store',
    result: { storeReachable: false, imagesDeleted: 0, imagesSkipped: 2 },
    retention: null,
    text: `Deleted 2 Drops. ${UNREACHABLE}`,
    failure: true,
  },
  {
    why: 'the index not saved',
    result: { indexSaveFailed: true },
    retention: null,
    text: `Deleted 2 Drops and 3 images. ${INDEX}`,
    failure: true,
  },
  {
    why: 'history not saved',
    result: { historySaved: false },
    retention: null,
    text: `Deleted 2 Drops and 3 images. ${HISTORY}`,
    failure: true,
  },
  {
    why: 'everything at once, in order',
    result: { imagesFailed: 1, imagesSkipped: 2, indexSaveFailed: true, historySaved: false },
    retention: null,
    text: `Deleted 2 Drops. Deleted 3 of 4 images. 1 could not be deleted and stay in Tarnwick. 2 more images were not deleted and stay in Tarnwick. ${INDEX} ${HISTORY}`,
    failure: true,
  },
];

describe('deletionReport', () => {
  it.each(cases)('$why', ({ result, retention, text, failure }) => {
    expect(deletionReport({ ...clean, ...result }, retention)).toEqual({ text, failure });
  });
});
