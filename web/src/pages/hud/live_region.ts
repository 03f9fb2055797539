// A live region's text, spoken by setting it: the region is emptied first and filled in a
// zero-delay timer, so a screen reader speaks a repeated text again. A keyed text is not
// spoken twice in a row for the same key.
import { useCallback, useEffect, useRef, useState } from 'react';

export type Say = (text: string, key?: string) => void;

export function useLiveRegion(): [string, Say] {
  const [text, setText] = useState('');
  const lastKey = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const say = useCallback<Say>((message, key) => {
    if (key !== undefined) {
      if (lastKey.current === key) return;
      lastKey.current = key;
    }
    setText('');
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setText(message);
    }, 0);
  }, []);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return [text, say];
}
