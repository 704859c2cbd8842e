// How long a piece of work has been running, for the lines that say so.
import { useEffect, useState } from 'react';
import { toPersianDigits } from './format';

/** Whole seconds since `running` last became true, counted every second; 0 while it is false. */
export function useElapsedSeconds(running: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    if (!running) return;
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return running ? seconds : 0;
}

/** "۴۵ ثانیه", "۲ دقیقه", "۲ دقیقه و ۵ ثانیه". */
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole < 60) return `${toPersianDigits(String(whole))} ثانیه`;
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  const head = `${toPersianDigits(String(minutes))} دقیقه`;
  return rest === 0 ? head : `${head} و ${toPersianDigits(String(rest))} ثانیه`;
}
