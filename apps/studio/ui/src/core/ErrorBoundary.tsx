import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorText } from './errors';
import { logError } from './log';

const RENDER_ERROR = { code: 'app.render', params: {} };

/** The outermost guard: a crashed tree is replaced by a reload screen. */
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(_error: unknown, _info: ErrorInfo) {
    logError(RENDER_ERROR);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        style={{
          height: '100%',
          minHeight: '100vh',
          overflowY: 'auto',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          padding: 24,
          background: 'var(--color-bg)',
          color: 'var(--color-text)',
          textAlign: 'center',
        }}
      >
        <h1 style={{ color: 'var(--color-error)', marginBottom: 16 }}>خطایی رخ داد</h1>
        <p role="alert" style={{ color: 'var(--color-muted)', marginBottom: 24 }}>
          {errorText(RENDER_ERROR)}
        </p>
        <button
          type="button"
          onClick={() => window.location.reload()}
          style={{
            padding: '12px 24px',
            background: 'var(--color-accent)',
            color: 'var(--color-on-accent)',
            border: 'none',
            borderRadius: 8,
            cursor: 'pointer',
            fontSize: '1rem',
          }}
        >
          بارگذاری مجدد
        </button>
      </div>
    );
  }
}
