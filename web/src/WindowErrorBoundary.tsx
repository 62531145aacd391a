// Catches a failure while drawing the page and offers to draw it again.
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  children: ReactNode;
}

interface State {
  error: Error | null;
  componentStack: string;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

export class WindowErrorBoundary extends Component<Props, State> {
  state: State = { error: null, componentStack: '' };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: asError(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Unhandled UI error:', error, info.componentStack);
    this.setState({ componentStack: info.componentStack ?? '' });
  }

  render(): ReactNode {
    const { error, componentStack } = this.state;
    if (!error) return this.props.children;
    return (
      <div
        style={{
          minHeight: '100vh',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          padding: 24,
          background: 'var(--mat)',
          color: 'var(--ink)',
        }}
      >
        <div
          role="alert"
          style={{
            width: 'min(520px, 100%)',
            padding: 24,
            background: 'var(--plate)',
            border: '1px solid var(--plate-edge)',
            borderRadius: 4,
            boxShadow: 'var(--plate-shadow)',
          }}
        >
          <h1 style={{ fontSize: 18, fontWeight: 600, marginBottom: 12 }}>The window ran into an error</h1>
          <p style={{ color: 'var(--danger)', lineHeight: 1.5, overflowWrap: 'anywhere', marginBottom: 20 }}>
            {error.message}
          </p>
          <pre
            style={{
              maxHeight: '45vh',
              overflow: 'auto',
              padding: 12,
              background: 'var(--field)',
              border: '1px solid var(--rule)',
              borderRadius: 3,
              color: 'var(--ink-2)',
              font: '11px var(--font-data)',
              whiteSpace: 'pre-wrap',
              overflowWrap: 'anywhere',
            }}
          >
            {error.stack ?? ''}
            {'\n\nComponent stack:'}
            <br />
            {componentStack}
          </pre>
          <p style={{ fontSize: 12, color: 'var(--ink-2)', margin: '12px 0' }}>Press F11 or F12 to open DevTools.</p>
          <button
            type="button"
            style={{
              padding: '5px 13px',
              background: 'var(--ink)',
              color: 'var(--on-ink)',
              fontWeight: 500,
              borderRadius: 3,
              border: 'none',
            }}
            onClick={() => this.setState({ error: null, componentStack: '' })}
          >
            Try again
          </button>
        </div>
      </div>
    );
  }
}
