import { Button } from './Button';
import { useRetry } from './retry';

export function RetryButton({ onRetry }: { onRetry?: () => void }) {
  const frameRetry = useRetry();
  return (
    <Button variant="secondary" onClick={() => (onRetry ? onRetry() : frameRetry?.())}>
      دوباره بخوان
    </Button>
  );
}
